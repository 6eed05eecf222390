// Test classes run as programs on recordings whose signals overflow or have
// no direction (quaternions of 1e300, an accelerometer of 1e300, quaternions
// of length zero): each run ends with the recording model's coded refusal,
// naming the sensor and the signal, never with a standard-library error.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "application_run_fixture.h"
#include "foundation/message_code.h"
#include "support/build_variant.h"
#include "support/hdf_read_back.h"
#include "support/motion_simulator_output.h"
#include "support/motion_simulator_scenarios.h"
#include "support/motion_simulator_tremor.h"
#include "support/motion_simulator_tug.h"

namespace qumo {
namespace {

using testing::RunResult;
using testing::SimulatedRecording;

struct TestClassCase {
  const char* testClass;
  std::vector<std::string> extraWords;
  std::function<testing::Scenario()> scenario;
};

struct SignalDamage {
  const char* name;
  const char* signal;  // as the refusal names it
  std::function<void(testing::SimulatedSensor&)> apply;
};

class DegenerateSignals : public testing::ApplicationRunTest {
 protected:
  void Write(const TestClassCase& c, const SignalDamage* damage) const {
    testing::SimulationSettings simulation;
    simulation.seed = 1;
    SimulatedRecording recording = Simulate(c.scenario(), simulation);
    if (damage) {
      for (testing::SimulatedSensor& sensor : recording.sensors) damage->apply(sensor);
    }
    testing::WriteSimulation(recording, File("trial.h5"), File("trial_truth.h5"));
  }

  RunResult RunTestClass(const TestClassCase& c) const {
    std::vector<std::string> words = {
        std::string("--test-class=") + c.testClass, "-i", "@trial.h5", "-o", "@out.h5", "-d", "@details.h5"};
    words.insert(words.end(), c.extraWords.begin(), c.extraWords.end());
    return RunProgram(testing::ApplicationTestProgram(), words);
  }

  // The specific texts of every occurrence of the message in the file.
  std::vector<std::string> Reasons(const std::string& file, const std::string& name) const {
    std::vector<std::string> reasons;
    const H5::H5File h5 = testing::OpenForReading(File(file));
    const std::string group = "/Messages/" + name;
    if (!h5.nameExists("/Messages") || !h5.nameExists(group)) return reasons;
    for (int k = 1;; ++k) {
      char occurrence[32];
      std::snprintf(occurrence, sizeof occurrence, "/Occurrence%05d", k);
      if (!h5.nameExists(group + occurrence)) break;
      reasons.push_back(testing::AttributeString(h5, group + occurrence, "specificMessage"));
    }
    return reasons;
  }
};

const std::vector<TestClassCase>& TestClasses() {
  static const std::vector<TestClassCase> cases = {
      {"TUG", {}, [] { return testing::TimedUpAndGoScenario(testing::TimedUpAndGoSettings{}); }},
      {"LumbarPassive", {}, [] { return testing::NamedScenario("walking-turns", 1); }},
      {"Walk", {"-r"}, [] { return testing::NamedScenario("walking-turns", 1); }},
      {"Tremor", {}, [] { return testing::NamedScenario("tremor", 1); }},
  };
  return cases;
}

const std::vector<SignalDamage>& Damages() {
  static const std::vector<SignalDamage> damages = {
      {"quaternions of 1e300", "Orientation", [](testing::SimulatedSensor& s) { s.orientation.fill(1e300); }},
      {"an accelerometer of 1e300", "Accelerometer", [](testing::SimulatedSensor& s) { s.accelerometer.fill(1e300); }},
      {"quaternions of length zero", "Orientation", [](testing::SimulatedSensor& s) { s.orientation.zeros(); }},
  };
  return damages;
}

// Every test class meets every damage in the plain build. The refusal is the
// recording model's, the same code for every class, so under the sanitizers
// (where each run costs many times more) each damage meets one class only:
// the walk with -r the overflowing quaternions, the tremor test the
// overflowing accelerometer, TUG the quaternions of length zero.
bool RunsUnderTheSanitizers(const std::string& testClass, const std::string& damage) {
  return (testClass == "Walk" && damage == "quaternions of 1e300") ||
         (testClass == "Tremor" && damage == "an accelerometer of 1e300") ||
         (testClass == "TUG" && damage == "quaternions of length zero");
}

TEST_F(DegenerateSignals, EndWithTheCodedRefusalNamingSensorAndSignal) {
  for (const TestClassCase& c : TestClasses()) {
    SCOPED_TRACE(c.testClass);
    std::vector<const SignalDamage*> damages;
    for (const SignalDamage& damage : Damages()) {
      if (!testing::SanitizedBuild() || RunsUnderTheSanitizers(c.testClass, damage.name)) {
        damages.push_back(&damage);
      }
    }
    if (damages.empty()) continue;
    // The clean trial reads its signals without a refusal of them.
    Write(c, nullptr);
    const RunResult clean = RunTestClass(c);
    EXPECT_TRUE(Reasons("out.h5", "INVALID_FILE").empty()) << clean.standardError;
    for (const SignalDamage* damagePointer : damages) {
      const SignalDamage& damage = *damagePointer;
      SCOPED_TRACE(damage.name);
      Write(c, &damage);
      const RunResult result = RunTestClass(c);
      // A trial that ends with a message of its own even when clean (the
      // lumbar test's actigraphy needs a minute) may end with that one.
      if (clean.status == 0) {
        EXPECT_EQ(result.status, INVALID_FILE) << result.standardError;
      } else {
        EXPECT_TRUE(result.status == INVALID_FILE || result.status == clean.status) << result.standardError;
      }
      for (const std::string file : {"out.h5", "details.h5"}) {
        SCOPED_TRACE(file);
        bool named = false;
        for (const std::string& reason : Reasons(file, "INVALID_FILE")) {
          named = named || (reason.find(damage.signal) != std::string::npos &&
                            reason.find("of the sensor at ") != std::string::npos);
        }
        EXPECT_TRUE(named) << result.standardError;
        for (const std::string library :
             {"STD_LOGIC_EXCEPTION_CAUGHT", "STD_RUNTIME_EXCEPTION_CAUGHT", "STD_EXCEPTION_CAUGHT"}) {
          EXPECT_TRUE(Reasons(file, library).empty()) << library;
        }
      }
    }
  }
}

}  // namespace
}  // namespace qumo

// The contract every analyser keeps, as one battery of typed tests:
// - a second run on the same object gives the same results (or, where the
//   analyser's header says it runs once, a coded refusal of the second run);
// - a run without a details file gives the same results;
// - a recording without a required sensor gives the analyser's message in
//   the output and the details file and writes no metric;
// - a failed requirement check leaves the analyser's results as they were;
// - the default settings pass, and each broken setting the traits list is
//   refused by name before either file changes.
//
// An analyser joins with a traits type and two lines in its test area:
//
//   struct AnkleTrackContract {
//     using Analyser = AnkleTrack;
//     static constexpr MessageCode kSecondRunRefusal = NO_MESSAGE;  // runs again
//     // NO_MESSAGE: every sensor is optional (the two missing-sensor cases
//     // are skipped).
//     static constexpr MessageCode kMissingSensorCode = NEEDED_SENSOR_MISSING;
//     // A recording the analyser succeeds on; with `missingSensor` the same
//     // recording without one of its required sensors.
//     static void Open(ContractRun& run, bool details, bool missingSensor);
//     static std::unique_ptr<Analyser> Make(monitors::MonitorSet& set);
//     static void Run(Analyser& analyser);  // what a caller does: fill inputs, analyse
//     // Everything a caller reads after a run, as matrices compared exactly.
//     static std::vector<arma::mat> Results(Analyser& analyser);
//     // Sets results that a run would replace (to see that a failure keeps them).
//     static void FillResults(Analyser& analyser);
//     // Optional: true when the constructor checks the requirements, so that a
//     // failed check leaves no analyser to inspect.
//     static constexpr bool kChecksWhenBuilt = false;
//     // Optional: the settings record, and settings to break one at a time.
//     using Settings = AnkleTrackSettings;
//     static std::vector<BrokenSetting<Analyser>> BrokenSettings();
//   };
//   INSTANTIATE_TYPED_TEST_SUITE_P(AnkleTrack, AnalyserContract, AnkleTrackContract);
#pragma once

#include <H5Cpp.h>
#include <gtest/gtest.h>

#include <armadillo>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "foundation/message.h"
#include "hdf/hdf_file.h"
#include "metrics/metric.h"
#include "recording/monitor_set.h"
#include "support/expect_near.h"
#include "support/hdf_read_back.h"
#include "support/motion_simulator_output.h"
#include "support/motion_simulator_scenarios.h"
#include "support/sensor_noise.h"
#include "support/temp_directory.h"
#include "support/thrown_message.h"

namespace qumo::testing {

// One run's files and recording.
struct ContractRun {
  TempDirectory folder;
  std::unique_ptr<monitors::MonitorSet> set;
  std::string OutputPath() const { return folder.File("output.h5"); }
  std::string DetailsPath() const { return folder.File("details.h5"); }

  // Writes `simulation` as the input and opens it with a new output file and,
  // with `details`, a new details file.
  void OpenSimulation(const SimulatedRecording& simulation, bool details) {
    const std::string input = folder.File("input.h5");
    WriteSimulation(simulation, input, TruthPathFor(input));
    set = std::make_unique<monitors::MonitorSet>(hdf::H5OpenFile(input, H5F_ACC_RDONLY),
                                                 hdf::H5OpenFile(OutputPath(), H5F_ACC_TRUNC),
                                                 details ? hdf::H5OpenFile(DetailsPath(), H5F_ACC_TRUNC) : nullptr);
  }
};

// A single straight pass of ankle walking with the usual sensor noise: the
// recording on which the ankle-worn analysers join the battery.
inline SimulatedRecording NoisyAnkleWalk(int stridesPerPass) {
  WalkingSettings walking;
  walking.passes = 1;
  walking.stridesPerPass = stridesPerPass;
  SimulationSettings settings;
  settings.errors = WalkNoise();
  return Simulate(AnkleWalkingScenario(walking), settings);
}

// The simulation without the sensor at `site`.
inline SimulatedRecording WithoutSensor(SimulatedRecording simulation, SensorSite site) {
  auto& sensors = simulation.sensors;
  for (auto it = sensors.begin(); it != sensors.end(); ++it) {
    if (it->site == site) {
      sensors.erase(it);
      break;
    }
  }
  return simulation;
}

// The results a caller reads from metrics: values, epoch days, times and
// validity flags of each, in order.
inline std::vector<arma::mat> MetricResults(const std::vector<Metric>& metrics) {
  std::vector<arma::mat> results;
  for (const Metric& metric : metrics) {
    results.push_back(arma::mat{static_cast<double>(metric.code)});
    results.push_back(metric.values);
    results.push_back(metric.epochDays);
    results.push_back(metric.times);
    results.push_back(arma::conv_to<arma::mat>::from(metric.validityFlags));
  }
  return results;
}

// Equal element by element, NaN matching NaN.
inline void ExpectSameResults(const std::vector<arma::mat>& actual, const std::vector<arma::mat>& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < actual.size(); ++i) {
    SCOPED_TRACE("result " + std::to_string(i));
    ASSERT_EQ(actual[i].n_rows, expected[i].n_rows);
    ASSERT_EQ(actual[i].n_cols, expected[i].n_cols);
    ExpectNear(actual[i], expected[i], 0.0);
  }
}

// Whether Traits declares kChecksWhenBuilt = true.
template <typename Traits, typename = void>
struct ChecksWhenBuilt : std::false_type {};
template <typename Traits>
struct ChecksWhenBuilt<Traits, std::void_t<decltype(Traits::kChecksWhenBuilt)>>
    : std::bool_constant<Traits::kChecksWhenBuilt> {};

// One setting broken on its own: the field the refusal must name, and an
// analyser built on a recording with that setting broken.
template <typename Analyser>
struct BrokenSetting {
  std::string name;
  std::function<std::unique_ptr<Analyser>(monitors::MonitorSet&)> make;
};

// A broken setting of an analyser whose settings are public: built as
// Traits::Make builds it, then `change` breaks its settings, so that the run
// (not the constructor) has to refuse them.
template <typename Traits, typename Change>
BrokenSetting<typename Traits::Analyser> ChangedAfterBuilding(std::string name, Change change) {
  return {std::move(name), [change](monitors::MonitorSet& set) {
            auto analyser = Traits::Make(set);
            change(analyser->settings);
            return analyser;
          }};
}

// A broken setting of an analyser whose settings are fixed when it is built:
// built with the default record of Traits::Settings changed by `change`.
template <typename Traits, typename Change>
BrokenSetting<typename Traits::Analyser> BuiltWith(std::string name, Change change) {
  return {std::move(name), [change](monitors::MonitorSet& set) {
            typename Traits::Settings settings;
            change(settings);
            return std::make_unique<typename Traits::Analyser>(set, settings);
          }};
}

// Whether Traits names its settings record.
template <typename Traits, typename = void>
struct HasSettings : std::false_type {};
template <typename Traits>
struct HasSettings<Traits, std::void_t<typename Traits::Settings>> : std::true_type {};

// Whether Traits lists broken settings.
template <typename Traits, typename = void>
struct ListsBrokenSettings : std::false_type {};
template <typename Traits>
struct ListsBrokenSettings<Traits, std::void_t<decltype(Traits::BrokenSettings())>> : std::true_type {};

template <typename Traits>
class AnalyserContract : public ::testing::Test {
 protected:
  using Analyser = typename Traits::Analyser;

  // A complete run: its results and the run's files, closed.
  std::vector<arma::mat> RunOnce(ContractRun& run, bool details) {
    Traits::Open(run, details, false);
    auto analyser = Traits::Make(*run.set);
    Traits::Run(*analyser);
    std::vector<arma::mat> results = Traits::Results(*analyser);
    analyser.reset();
    run.set.reset();
    return results;
  }
};

TYPED_TEST_SUITE_P(AnalyserContract);

TYPED_TEST_P(AnalyserContract, ASecondRunGivesTheSameResultsOrIsRefused) {
  ContractRun run;
  TypeParam::Open(run, true, false);
  auto analyser = TypeParam::Make(*run.set);
  TypeParam::Run(*analyser);
  const std::vector<arma::mat> first = TypeParam::Results(*analyser);
  if (TypeParam::kSecondRunRefusal != NO_MESSAGE) {
    EXPECT_EQ(ThrownMessage([&] { TypeParam::Run(*analyser); }).code, TypeParam::kSecondRunRefusal);
    ExpectSameResults(TypeParam::Results(*analyser), first);
  } else {
    TypeParam::Run(*analyser);
    ExpectSameResults(TypeParam::Results(*analyser), first);
  }
}

TYPED_TEST_P(AnalyserContract, ARunWithoutADetailsFileGivesTheSameResults) {
  ContractRun with, without;
  const std::vector<arma::mat> reference = this->RunOnce(with, true);
  ExpectSameResults(this->RunOnce(without, false), reference);
  EXPECT_FALSE(std::filesystem::exists(without.DetailsPath()));
}

TYPED_TEST_P(AnalyserContract, AMissingRequiredSensorIsReportedInBothFilesAndWritesNoMetric) {
  if (TypeParam::kMissingSensorCode == NO_MESSAGE) {
    GTEST_SKIP() << "every sensor of this analyser is optional";
  }
  ContractRun run;
  TypeParam::Open(run, true, true);
  std::unique_ptr<typename TypeParam::Analyser> analyser;
  const Message message = ThrownMessage([&] {
    analyser = TypeParam::Make(*run.set);
    TypeParam::Run(*analyser);
  });
  EXPECT_EQ(message.code, TypeParam::kMissingSensorCode);
  if (analyser) {
    EXPECT_TRUE(analyser->metrics.empty());
  }
  analyser.reset();
  run.set.reset();
  for (const std::string& path : {run.OutputPath(), run.DetailsPath()}) {
    SCOPED_TRACE(path);
    const H5::H5File file = OpenForReading(path);
    ASSERT_TRUE(file.nameExists("/Messages"));
    EXPECT_TRUE(file.nameExists("/Messages/" + message.name));
    EXPECT_FALSE(file.nameExists("/Metrics"));
    EXPECT_FALSE(file.nameExists("/Measures"));
  }
}

TYPED_TEST_P(AnalyserContract, AFailedRequirementCheckLeavesTheResultsUnchanged) {
  if (TypeParam::kMissingSensorCode == NO_MESSAGE) {
    GTEST_SKIP() << "every sensor of this analyser is optional";
  }
  if (ChecksWhenBuilt<TypeParam>::value) {
    GTEST_SKIP() << "the analyser checks when it is built: a failed check leaves no analyser";
  }
  ContractRun run;
  TypeParam::Open(run, false, true);
  auto analyser = TypeParam::Make(*run.set);
  TypeParam::FillResults(*analyser);
  const std::vector<arma::mat> before = TypeParam::Results(*analyser);
  ASSERT_FALSE(before.empty());
  EXPECT_EQ(ThrownMessage([&] { TypeParam::Run(*analyser); }).code, TypeParam::kMissingSensorCode);
  ExpectSameResults(TypeParam::Results(*analyser), before);
}

TYPED_TEST_P(AnalyserContract, TheDefaultSettingsPass) {
  if constexpr (HasSettings<TypeParam>::value) {
    EXPECT_NO_THROW(typename TypeParam::Settings().Validate());
  } else {
    GTEST_SKIP() << "the analyser has no settings record";
  }
}

TYPED_TEST_P(AnalyserContract, EachBrokenSettingIsRefusedByNameBeforeAnyFileChanges) {
  if constexpr (ListsBrokenSettings<TypeParam>::value) {
    const std::vector<BrokenSetting<typename TypeParam::Analyser>> broken = TypeParam::BrokenSettings();
    ASSERT_FALSE(broken.empty());
    ContractRun run;
    TypeParam::Open(run, true, false);
    const std::vector<std::string> output = ObjectPaths(*run.set->outputFile);
    const std::vector<std::string> details = ObjectPaths(*run.set->detailsFile);
    for (const auto& setting : broken) {
      SCOPED_TRACE(setting.name);
      std::unique_ptr<typename TypeParam::Analyser> analyser;
      const Message message = ThrownMessage([&] {
        analyser = setting.make(*run.set);
        TypeParam::Run(*analyser);
      });
      EXPECT_EQ(message.code, INVALID_ARGUMENT);
      EXPECT_NE(message.specificMessage.find("The setting " + setting.name + " = "), std::string::npos)
          << message.specificMessage;
      EXPECT_EQ(ObjectPaths(*run.set->outputFile), output);
      EXPECT_EQ(ObjectPaths(*run.set->detailsFile), details);
    }
  } else {
    GTEST_SKIP() << "the traits list no broken settings";
  }
}

REGISTER_TYPED_TEST_SUITE_P(AnalyserContract, ASecondRunGivesTheSameResultsOrIsRefused,
                            ARunWithoutADetailsFileGivesTheSameResults,
                            AMissingRequiredSensorIsReportedInBothFilesAndWritesNoMetric,
                            AFailedRequirementCheckLeavesTheResultsUnchanged, TheDefaultSettingsPass,
                            EachBrokenSettingIsRefusedByNameBeforeAnyFileChanges);

}  // namespace qumo::testing

// Signals no working sensor on a body records are refused where they enter
// the recording model, naming the sensor, in the output and details files;
// signals of moving and resting bodies pass, however fast or still.
#include "recording/sensor_bounds.h"

#include <H5Cpp.h>
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "foundation/logging.h"
#include "foundation/message.h"
#include "foundation/units.h"
#include "recording/monitor_set.h"
#include "support/hdf_read_back.h"
#include "support/log_capture.h"
#include "support/monitor_set_fixture.h"
#include "support/motion_simulator_activity.h"
#include "support/temp_directory.h"
#include "support/thrown_message.h"

namespace qumo::monitors {
namespace {

constexpr double kBoundsRate = 128.0;

// `seconds` of a 1 Hz swing of amplitude `peak` on the first axis, a
// steady value on the others.
arma::mat Swing(double seconds, double peak, double steady = 0.0) {
  const arma::vec t = arma::regspace(0.0, 1.0 / kBoundsRate, seconds);
  arma::mat data(t.n_elem, 3, arma::fill::value(steady));
  data.col(0) = peak * arma::sin(2.0 * kPi * t);
  return data;
}

// `seconds` of one reading (a resting sensor without any noise).
arma::mat Held(double seconds, const arma::rowvec& reading) {
  return arma::repmat(reading, static_cast<arma::uword>(seconds * kBoundsRate) + 1, 1);
}

// Unit quaternions turning about z, scaled to `length`.
arma::mat Quaternions(double seconds, double length) {
  const arma::vec t = arma::regspace(0.0, 1.0 / kBoundsRate, seconds);
  return length * arma::join_rows(arma::cos(t / 2.0), arma::zeros(t.n_elem), arma::zeros(t.n_elem), arma::sin(t / 2.0));
}

// `seconds` of a resting accelerometer as a 16-bit +-16 g converter gives it:
// gravity along z, x and y across it, white noise of a third of a converter
// step, every value rounded to a step.
arma::mat QuantisedRest(double seconds) {
  const double step = 16.0 * kGravity / 32768.0;
  std::mt19937_64 engine(7);
  std::normal_distribution<double> noise(0.0, step / 3.0);
  arma::mat data = Held(seconds, {0.0, 0.0, kGravity});
  data.transform([&](double value) { return step * std::round((value + noise(engine)) / step); });
  return data;
}

// A swinging gyroscope that stops at its reading at 5.25 s (the top of a
// swing) for 15 s, then goes on, as a noise-free simulation's rest does.
arma::mat StoppingWithin() {
  arma::mat data = Swing(35.0, 3.0, 0.1);
  const auto from = static_cast<arma::uword>(5.25 * kBoundsRate);
  const auto to = from + static_cast<arma::uword>(15.0 * kBoundsRate);
  data.rows(from + 1, to) = arma::repmat(data.row(from), to - from, 1);
  return data;
}

TEST(SensorBounds, WhatBodiesAndSensorsRecordPassesAndWhatTheyCannotIsNamed) {
  arma::mat quiet = Held(60.0, {0.1, -0.2, 9.8});
  // One least significant bit of a 16-bit +-16 g converter, once.
  quiet(quiet.n_rows / 2, 1) += 16.0 * kGravity / 32768.0;
  arma::mat singlePrecision = Quaternions(10.0, 1.0);
  singlePrecision.transform([](double q) { return static_cast<double>(static_cast<float>(q)); });
  struct Case {
    const char* what;
    arma::mat data;
    SensorType type;
    std::string found;  // the start of the finding; empty: accepted
  };
  const Case cases[] = {
      {"a foot swinging at 1000 deg/s", Swing(10.0, 1000.0 * kRadiansPerDegree), Gyroscope, ""},
      {"a gyroscope at the top of the widest range, 4000 deg/s", Swing(10.0, 4000.0 * kRadiansPerDegree), Gyroscope,
       ""},
      {"the same walk stored in deg/s", Swing(10.0, 1000.0), Gyroscope, "holds a value of 1000 rad/s (at sample "},
      {"a turn of 120 deg/s stored in deg/s", Swing(10.0, 120.0), Gyroscope, "holds a value of 120 rad/s"},
      {"a heel strike of 16 g", Swing(10.0, 16.0 * kGravity, kGravity), Accelerometer, ""},
      {"an impact at the top of a 400 g range", Swing(10.0, 400.0 * kGravity), Accelerometer, ""},
      {"an acceleration of 1000 g", Swing(10.0, 1000.0 * kGravity), Accelerometer, "holds a value of 9806.6 m/s2"},
      {"an overflowing accelerometer", Swing(10.0, 1e300), Accelerometer, "holds a value of 1e+300, beyond what"},
      {"an overflowing magnetometer", Swing(10.0, 1e300), Magnetometer, "holds a value of 1e+300, beyond what"},
      {"a walk's accelerometer cut off at 1 g", arma::clamp(Swing(10.0, 3.0 * kGravity), -9.81, 9.81), Accelerometer,
       "is cut off at +-9.81 m/s2 on axis 0"},
      {"a 2 g accelerometer saturating", arma::clamp(Swing(10.0, 3.0 * kGravity), -2.0 * kGravity, 2.0 * kGravity),
       Accelerometer, ""},
      {"a dead gyroscope", Held(30.0, {0.0, 0.0, 0.0}), Gyroscope,
       "holds the same reading (0, 0, 0) in every sample for 30 s"},
      {"a stuck accelerometer", Held(30.0, {0.1, -0.2, 9.8}), Accelerometer,
       "holds the same reading (0.1, -0.2, 9.8) in every sample for 30 s"},
      {"a resting accelerometer quantised by its converter", QuantisedRest(600.0), Accelerometer, ""},
      {"ten seconds of one reading", Held(10.0, {0.0, 0.0, 9.8}), Accelerometer, ""},
      {"a resting accelerometer that changes by one bit", quiet, Accelerometer, ""},
      {"a gyroscope held for 15 s between swings", StoppingWithin(), Gyroscope, ""},
      {"a constant magnetometer (switched off)", Held(30.0, {0.0, 0.0, 0.0}), Magnetometer, ""},
      {"unit quaternions", Quaternions(10.0, 1.0), Orientation, ""},
      {"unit quaternions in single precision", singlePrecision, Orientation, ""},
      {"a constant orientation", Held(30.0, {1.0, 0.0, 0.0, 0.0}), Orientation, ""},
      {"quaternions of half length", Quaternions(10.0, 0.5), Orientation,
       "holds 1281 quaternions that are not of unit length, which no orientation estimate gives (the first, of "
       "length 0.5, at sample 0)"},
      {"zero quaternions", Held(1.0, {0.0, 0.0, 0.0, 0.0}), Orientation, "holds 129 quaternions of length zero"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string found = FindImpossibleValues(c.data, c.type, kBoundsRate);
    if (c.found.empty()) {
      EXPECT_EQ(found, "");
    } else {
      EXPECT_EQ(found.rfind(c.found, 0), 0u) << found;
    }
  }
  EXPECT_NE(FindImpossibleValues(Swing(10.0, 1000.0), Gyroscope, kBoundsRate).find("stored in deg/s?"), std::string::npos);
}

// The week the activity benchmarks and the simulator write: an hour of it is
// mostly one block of a sinusoid whose samples reach the same largest and
// smallest values many times, which only the sensor's noise tells from an
// accelerometer cut off there.
TEST(SensorBounds, TheSimulatedActivityWeekReadsAsWornSensors) {
  for (const double hours : {1.0, 4.0}) {
    const testing::ActivitySettings week = testing::WristAndLumbarWeek(hours, 30);
    for (const testing::ActivityUnitSchedule& unit : week.units) {
      SCOPED_TRACE(unit.label + ", " + std::to_string(hours) + " h");
      const arma::mat accelerometer = testing::SimulateActivity(unit, week.duration, week.sampleRate);
      EXPECT_EQ(FindImpossibleValues(accelerometer, Accelerometer, week.sampleRate), "");
    }
  }
}

// The analysis reading the signal gets INVALID_FILE naming the sensor and the
// reason; the output and details files hold the same message.
TEST(SensorBounds, TheRefusalNamesTheSensorInBothFiles) {
  testing::TempDirectory folder;
  testing::Recording recording;
  recording.units = {testing::StillUnit("SI-000001", "Lumbar", 30 * 128 + 1)};
  recording.units[0].gyroscope = Swing(30.0, 200.0);
  testing::LogCapture quiet(Logging::kError);
  Message thrown;
  Message stuck;
  {
    MonitorSet set(testing::WriteAndOpen(folder, "input.h5", recording), testing::CreateFile(folder, "output.h5"),
                   testing::CreateFile(folder, "details.h5"));
    Requirement lumbar;
    lumbar.location = LumbarSpine;
    lumbar.accelerometer = true;
    lumbar.gyroscope = true;
    set.CheckRequirements({lumbar});
    thrown = testing::ThrownMessage([&] { set.GetSensorData(LumbarSpine, Gyroscope); });
    // The still accelerometer of the same unit holds one reading for 30 s,
    // which nothing worn does.
    stuck = testing::ThrownMessage([&] { set.GetSensorData(LumbarSpine, Accelerometer); });
  }
  EXPECT_EQ(thrown.code, INVALID_FILE);
  const std::string reason = "cannot be analysed: the " + GetSensorTypeString(Gyroscope) + " of the sensor at " +
                             GetLocationString(LumbarSpine) + " holds a value of 200 rad/s";
  EXPECT_NE(thrown.specificMessage.find(reason), std::string::npos) << thrown.specificMessage;
  EXPECT_EQ(stuck.code, INVALID_FILE);
  EXPECT_NE(stuck.specificMessage.find("dead or stuck"), std::string::npos) << stuck.specificMessage;
  for (const std::string name : {"output.h5", "details.h5"}) {
    const H5::H5File written = testing::OpenForReading(folder.File(name));
    EXPECT_EQ(testing::AttributeString(written, "/Messages/INVALID_FILE/Occurrence00001", "specificMessage"),
              thrown.specificMessage);
    EXPECT_EQ(testing::AttributeString(written, "/Messages/INVALID_FILE/Occurrence00002", "specificMessage"),
              stuck.specificMessage);
  }
}

}  // namespace
}  // namespace qumo::monitors

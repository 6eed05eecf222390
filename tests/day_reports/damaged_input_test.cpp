// The day reports' own readers of the input recording on damaged recordings:
// a stored signal without the rows of the units' common span, or with
// another number of columns, ends in whichever function reads it with the
// message the recording model's requirement check gives for it (INVALID_FILE
// naming the unit and both sizes), a disabled one with its
// NEEDED_SENSOR_MISSING; a missing data set ends with the loader's message
// naming it.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "day_recording.h"
#include "day_reports/day_tremor.h"
#include "day_reports/recording_helpers.h"
#include "day_reports/spectrograms_statistics.h"
#include "foundation/message.h"
#include "hdf/hdf_file.h"
#include "recording/monitor_set.h"
#include "recording/requirement.h"
#include "support/recording_writer.h"
#include "support/sensor_noise.h"
#include "support/temp_directory.h"
#include "support/thrown_message.h"

namespace qumo {
namespace {

using monitors::Accelerometer;
using monitors::Gyroscope;
using monitors::Orientation;

// Ten minutes at 128 Hz: the shortest recording the tremor detection reads.
constexpr std::size_t kSamples = 600 * 128;

// One of the day reports' functions reading the recording at `input`, with
// the details file `details` where it takes one.
struct Reader {
  // Shown in the trace of a failure, to tell which function gave the wrong message.
  std::string name;
  std::function<void(const std::string& input, const std::string& details)> read;
};

// Truncating gives each reader an empty details file. Densities left by an earlier DetectTremor
// would let a later one skip the signals under test.
std::shared_ptr<H5::H5File> NewDetails(const std::string& path) { return hdf::H5OpenFile(path, H5F_ACC_TRUNC); }

// The index is captured by value because the returned reader outlives this call. It counts units
// in location order: 0 the foot, 1 the wrist.
Reader ReadDataOf(int index) {
  return {"ReadData(" + std::to_string(index) + ")", [index](const std::string& input, const std::string&) {
            dayreport::ReadData(testing::OpenInput(input), index);
          }};
}
const Reader kRemoveBias{"RemoveGyroscopeBias", [](const std::string& input, const std::string& details) {
                           dayreport::RemoveGyroscopeBias(testing::OpenInput(input), NewDetails(details));
                         }};
const Reader kStillness{"EstimateStillness", [](const std::string& input, const std::string& details) {
                          dayreport::EstimateStillness(testing::OpenInput(input), NewDetails(details));
                        }};
// Takes no details file, so the second argument is ignored.
const Reader kSpectralTremor{"AnalyzeSpectralTremor", [](const std::string& input, const std::string&) {
                               dayreport::AnalyzeSpectralTremor(testing::OpenInput(input));
                             }};
const Reader kTremor{"DetectTremor", [](const std::string& input, const std::string& details) {
                       dayreport::DetectTremor(testing::OpenInput(input), NewDetails(details), "");
                     }};
// This reader and kFeet are expected to fail only when a data set is missing; no case of a wrong
// size or a disabled sensor lists them.
const Reader kStatistics{"WriteRecordingStatistics", [](const std::string& input, const std::string& details) {
                           dayreport::WriteRecordingStatistics(testing::OpenInput(input), NewDetails(details));
                         }};
const Reader kFeet{"AreFootSensorsInFile", [](const std::string& input, const std::string&) {
                     dayreport::AreFootSensorsInFile(testing::OpenInput(input));
                   }};

// A left foot (SI-000100, unit 0 in location order) and a left wrist
// (SI-000101, unit 1), each at rest with its sensors' noise.
testing::Recording FootAndWrist() {
  testing::Recording recording;
  // The order fixes the unit numbers that the damage functions, ReadDataOf and the expected
  // messages rely on.
  const std::string labels[] = {"Left Foot", "Left Wrist"};
  for (int k = 0; k < 2; ++k) {
    testing::RecordingUnit unit;
    unit.label = labels[k];
    // The digit k completes the case ID, which reappears in the data set paths and in the
    // refusals.
    unit.caseId = "SI-00010" + std::to_string(k);
    unit.hardwareId = 3000 + k;
    unit.samples = kSamples;
    // Seeding with k gives the two units different noise that is the same in every run.
    testing::AddSensorNoise(unit, static_cast<std::uint64_t>(k));
    recording.units.push_back(unit);
  }
  return recording;
}

// Returns a reference into the unit, so that a damage function changes the recording itself.
arma::mat& SignalOf(testing::RecordingUnit& unit, monitors::SensorType type) {
  switch (type) {
    case Accelerometer:
      return unit.accelerometer;
    case Gyroscope:
      return unit.gyroscope;
    case Orientation:
      // The orientation is filled in only when a case asks for it: kSamples rows of the identity
      // quaternion, complete until the caller damages them.
      if (unit.orientation.is_empty()) {
        unit.orientation = arma::repmat(arma::rowvec{1.0, 0.0, 0.0, 0.0}, kSamples, 1);
      }
      return unit.orientation;
    default:
      return unit.magnetometer;
  }
}

// What the recording model says of the recording at `path` when an analyser
// needs every inertial signal and the orientation at `location`: its loader's
// refusal, or its requirement check's.
Message RecordingModelRefusal(const std::string& path, monitors::Location location) {
  return testing::ThrownMessage([&] {
    monitors::MonitorSet recording(testing::OpenInput(path), nullptr, nullptr, false);
    // One requirement serves every case, since it covers each signal the cases damage.
    // Construction and check share the lambda so that a refusal by either is caught.
    recording.CheckRequirements({monitors::Requirement::At(location).Inertial().WithOrientation()});
  });
}

TEST(DayReportDamagedInput, EveryReaderRefusesTheSignalAsTheRecordingModelDoes) {
  struct Case {
    std::string name;
    int unit;  // 0 the left foot, 1 the left wrist
    std::function<void(testing::Recording&)> damage;
    // The readers that must refuse this damage; one that does not depend on the signal is left
    // out.
    std::vector<Reader> readers;
    MessageCode code;
    // What the message must name.
    std::vector<std::string> named;
  };
  // Drops the last row, index 76799, leaving 76799 of the 76800 rows: the smallest shortage there
  // can be. Unit and type are captured by value because the returned function is called later.
  const auto shortOf = [](int unit, monitors::SensorType type) {
    return
        [unit, type](testing::Recording& recording) { SignalOf(recording.units[unit], type).shed_row(kSamples - 1); };
  };
  // Cuts the signal to its first columns, or widens it with copies of them: going from 3 to 4
  // appends cols(0, 0), the first column. The count must be at least 1, differ from the present
  // one and not exceed twice it, or the unsigned index wraps or runs past the end.
  const auto columnsOf = [](int unit, monitors::SensorType type, arma::uword columns) {
    return [unit, type, columns](testing::Recording& recording) {
      arma::mat& signal = SignalOf(recording.units[unit], type);
      signal = columns < signal.n_cols
                   ? arma::mat(signal.cols(0, columns - 1))
                   : arma::mat(arma::join_rows(signal, signal.cols(0, columns - signal.n_cols - 1)));
    };
  };
  // Only marks the path here; the mark takes effect when the recording is written. The case using
  // it expects a data set of 0 rows that still has its 3 columns.
  const auto corrupted = [](const std::string& path) {
    return [path](testing::Recording& recording) { recording.corrupt.insert(path); };
  };
  const auto omitted = [](const std::string& path) {
    return [path](testing::Recording& recording) { recording.omit.insert(path); };
  };
  // The two tremor readers are absent because they work on the wrists, so damage to the foot does
  // not stop them.
  const std::vector<Reader> footGyroscope = {ReadDataOf(0), kRemoveBias, kStillness};
  const std::vector<Reader> wristGyroscope = {ReadDataOf(1), kRemoveBias, kStillness, kSpectralTremor, kTremor};
  const std::vector<Reader> wristAccelerometer = {kRemoveBias, kSpectralTremor, kTremor};
  // A missing data set stops even the readers that make no use of the signal, unlike a wrong size.
  const std::vector<Reader> everyReader = {ReadDataOf(1), kRemoveBias, kStillness, kSpectralTremor,
                                           kTremor,       kStatistics, kFeet};
  // Start of the expected message; each case appends the signal, the stored size and the required
  // one, where 76800 is 600 s at 128 Hz.
  const std::string foot = "Sensor location (Left Foot,SI-000100) does not have the size of ";
  const std::string wrist = "Sensor location (Left Wrist,SI-000101) does not have the size of ";
  const std::vector<Case> cases = {
      {"foot gyroscope one row short",
       0,
       shortOf(0, Gyroscope),
       footGyroscope,
       INVALID_FILE,
       {foot + "gyroscope data (76799,3) expected (>= 76800,3)."}},
      {"wrist gyroscope one row short",
       1,
       shortOf(1, Gyroscope),
       wristGyroscope,
       INVALID_FILE,
       {wrist + "gyroscope data (76799,3) expected (>= 76800,3)."}},
      {"wrist gyroscope without rows",
       1,
       corrupted("/Sensors/SI-000101/Gyroscope"),
       wristGyroscope,
       INVALID_FILE,
       {wrist + "gyroscope data (0,3) expected (>= 76800,3)."}},
      {"foot gyroscope of two columns",
       0,
       columnsOf(0, Gyroscope, 2),
       footGyroscope,
       INVALID_FILE,
       {foot + "gyroscope data (76800,2) expected (>= 76800,3)."}},
      {"wrist gyroscope of four columns",
       1,
       columnsOf(1, Gyroscope, 4),
       wristGyroscope,
       INVALID_FILE,
       {wrist + "gyroscope data (76800,4) expected (>= 76800,3)."}},
      {"wrist accelerometer one row short",
       1,
       shortOf(1, Accelerometer),
       wristAccelerometer,
       INVALID_FILE,
       {wrist + "accelerometer data (76799,3) expected (>= 76800,3)."}},
      {"wrist accelerometer of two columns",
       1,
       columnsOf(1, Accelerometer, 2),
       wristAccelerometer,
       INVALID_FILE,
       {wrist + "accelerometer data (76800,2) expected (>= 76800,3)."}},
      {"wrist orientation one row short",
       1,
       shortOf(1, Orientation),
       {kTremor},
       INVALID_FILE,
       {wrist + "orientation data (76799,4) expected (>= 76800,4)."}},
      {"wrist gyroscope disabled",
       1,
       [](testing::Recording& recording) { recording.units[1].gyroscopeEnabled = false; },
       {ReadDataOf(1), kRemoveBias, kSpectralTremor, kTremor},
       NEEDED_SENSOR_MISSING,
       {"Sensor location (Left Wrist,SI-000101) does not have the gyroscope enabled."}},
      // The loader's refusal of an item the recording lacks.
      {"wrist gyroscope missing",
       1,
       omitted("/Sensors/SI-000101/Gyroscope"),
       everyReader,
       H5_EXCEPTION_CAUGHT,
       {"no data set \"Gyroscope\" in /Sensors/SI-000101"}},
      {"wrist time stamps missing",
       1,
       omitted("/Sensors/SI-000101/Time"),
       everyReader,
       H5_EXCEPTION_CAUGHT,
       {"no data set \"Time\" in /Sensors/SI-000101"}},
  };
  testing::TempDirectory folder;
  // All cases share these two paths, and each case writes its recording over the previous one.
  const std::string path = folder.File("damaged.h5");
  const std::string details = folder.File("details.h5");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for each case so that damage does not add up.
    testing::Recording recording = FootAndWrist();
    c.damage(recording);
    testing::WriteRecording(path, recording);
    // The model is asked about the damaged unit's own location, as a requirement on the other unit
    // could pass. Its message then serves as the reference for all readers of the case.
    const Message model = RecordingModelRefusal(path, c.unit == 0 ? monitors::LeftFoot : monitors::LeftWrist);
    // Ends the whole test on a mismatch, because comparing the readers with a wrong reference
    // would say nothing.
    ASSERT_EQ(model.code, c.code) << model.specificMessage;
    for (const std::string& part : c.named) {
      // Ties the model's message to literal text; without this, the readers could agree with it on
      // a wrong one.
      EXPECT_NE(model.specificMessage.find(part), std::string::npos) << model.specificMessage;
    }
    for (const Reader& reader : c.readers) {
      SCOPED_TRACE(reader.name);
      const Message thrown = testing::ThrownMessage([&] { reader.read(path, details); });
      EXPECT_EQ(thrown.code, c.code) << thrown.specificMessage;
      // The whole text must match, not just the parts named above.
      EXPECT_EQ(thrown.specificMessage, model.specificMessage);
    }
  }
}

}  // namespace
}  // namespace qumo

// Writes input recordings of formats 3, 4 and 5 straight through the HDF5 C++
// interface, for tests of the loaders and of everything built on them. Every
// item can be left out, given another value or type, or corrupted, so that
// malformed recordings are as easy to make as good ones.
#pragma once

#include <armadillo>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace qumo::testing {

// A value and its stored type, for attributes written in place of (or beside)
// the ones the writer makes itself.
struct AttributeValue {
  enum class Kind { Int32, Int64, UInt8, Double, FixedText, VariableText };
  Kind kind = Kind::Int32;
  std::int64_t integer = 0;
  double real = 0.0;
  std::string text;

  static AttributeValue Int32(std::int32_t value);
  static AttributeValue Int64(std::int64_t value);
  // The native boolean type of HDF5.
  static AttributeValue Bool(bool value);
  static AttributeValue Double(double value);
  static AttributeValue Text(const std::string& value);
  static AttributeValue VariableText(const std::string& value);
};

// The first time stamp a unit gets unless told otherwise, microseconds since
// 1970-01-01 UTC: 2020-01-01 00:00:00 UTC.
inline constexpr std::uint64_t kWriterStartTime = 1577836800000000ULL;
// The sample rate (Hz) a unit gets unless told otherwise.
inline constexpr std::int32_t kWriterSampleRate = 128;

struct RecordingUnit {
  // Name of the unit's group (formats 3, 4: also its "CaseIdList" entry).
  std::string caseId = "SI-000001";
  std::string label = "Lumbar";
  // Format 5 only ("Label 1").
  std::string labelId;
  std::int32_t hardwareId = 1001;
  std::int32_t sampleRate = kWriterSampleRate;
  bool accelerometerEnabled = true;
  bool gyroscopeEnabled = true;
  bool magnetometerEnabled = true;
  // Written as "Timezone" (format 4, and format 5 together with
  // "Timezone Offset"); format 3 has none.
  std::string timeZone = "America/Los_Angeles";
  std::int32_t timeZoneOffsetMinutes = -480;
  // Format 5: "Sensor Type"; anything not beginning with "IMU" is not a sensor.
  std::string sensorType = "IMU";
  // Format 5 "Wireless Protocol": 0, 1 or 2.
  std::int32_t wirelessProtocol = 1;
  std::int32_t wirelessGroup = 3;
  std::int32_t meshChannel = 7;
  std::int32_t wirelessChannel = 11;
  // Formats 3 and 4.
  std::string recordingMode = "Synchronized logging";
  bool calibratedDataPopulated = true;
  // Format 5: the unit also gets an "Errors" group.
  bool errors = false;

  // First time stamp, microseconds since 1970-01-01 UTC.
  std::uint64_t startTime = kWriterStartTime;
  // Sample count; 0 takes it from the first signal given.
  std::size_t samples = 0;
  // Each stamp moves by a uniform whole number of microseconds in
  // [-jitter, +jitter] (fixed seed, so files are reproducible).
  std::int64_t jitterMicroseconds = 0;
  // From the sample index on, every stamp is later by the microseconds given.
  std::vector<std::pair<std::size_t, std::uint64_t>> gaps;
  // Sample indices whose stamp repeats the one before.
  std::vector<std::size_t> repeatedStamps;
  // Stamps written as given instead of the computed ones.
  std::vector<std::uint64_t> timeStamps;

  // N x 3 (orientation N x 4, scalar first); an empty matrix gets a still
  // sensor: gravity along +z, no rotation, a constant field, identity.
  arma::mat accelerometer;
  arma::mat gyroscope;
  arma::mat magnetometer;
  arma::mat orientation;
};

struct Recording {
  int format = 5;
  std::vector<RecordingUnit> units;

  // Items left out, by path: a group or data set by its full path, an
  // attribute by its object's path + "/" + name ("/FileFormatVersion",
  // "/Sensors/A/Configuration/Hardware ID").
  std::set<std::string> omit;
  // Items written wrongly: an attribute with a type that cannot be converted
  // to the one expected (numbers become text, text becomes a number), a data
  // set with no rows, a group as a data set of that name.
  std::set<std::string> corrupt;
  // Attributes written with this value and type instead of the writer's own;
  // entries for attributes the writer does not make are added to their object.
  std::map<std::string, AttributeValue> attributes;

  // Formats 3 and 4: the root lists; empty means one entry per unit.
  std::vector<std::string> caseIdList;
  std::vector<std::string> monitorLabelList;
  bool useCaseIdList = false;
  bool useMonitorLabelList = false;

  // One-element data sets written at these paths (for example a data set
  // among the unit groups of "/Sensors").
  std::vector<std::string> extraDataSets;
  // Optional "/Properties" attributes.
  std::string condition;
  std::string locationCodes;
};

// The stamps a unit gets: start + floor(k * 1e6 / rate), so a 128 Hz unit
// averages exactly 7812.5 us per sample, then gaps, repeats and jitter.
std::vector<std::uint64_t> UnitTimeStamps(const RecordingUnit& unit);
// The sample count the unit is written with.
std::size_t UnitSampleCount(const RecordingUnit& unit);

// Creates (or replaces) the file at `path`.
void WriteRecording(const std::string& path, const Recording& recording);

// Consecutive rows of one unit's signals (N x 3, orientation N x 4) and
// their stamps, all of one length.
struct UnitRows {
  arma::mat accelerometer;
  arma::mat gyroscope;
  arma::mat magnetometer;
  arma::mat orientation;
  std::vector<std::uint64_t> timeStamps;
};

// Gives the next rows of the unit of that index; asked for each unit in
// turn, until the rows given reach the unit's `samples`.
using UnitRowSource = std::function<UnitRows(std::size_t unit)>;

// Writes a format-5 recording whose units take their signals and stamps from
// `rows`, piece by piece, so that only one piece of one unit is held at
// once: the file is byte for byte the one WriteRecording gives for the same
// units holding the joined rows. Every unit needs its `samples`; items left
// out or corrupted are not supported (std::invalid_argument).
void WriteRecordingByPieces(const std::string& path, const Recording& recording, const UnitRowSource& rows);

}  // namespace qumo::testing

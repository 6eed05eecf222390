// Construction of a MonitorSet: loading and cross-checking the units'
// metadata, the "/Monitors" record of the details file, and the queries on
// locations and sensors.
#include "recording/monitor_set.h"

#include <H5Cpp.h>

#include <cmath>
#include <limits>

#include "foundation/log.h"
#include "foundation/message.h"
#include "foundation/number_to_string.h"
#include "foundation/scoped_log.h"
#include "foundation/units.h"
#include "hdf/details_group.h"
#include "hdf/hdf_attributes.h"
#include "hdf/hdf_file.h"
#include "numeric/statistics.h"
#include "recording/epoch_days.h"
#include "recording/recording_metadata.h"
#include "recording/time_alignment.h"

namespace qumo::monitors {
namespace {

// The largest median clock offset between two units.
constexpr double kSynchronizationLimitDays = 0.01 / kSecondsPerDay;

// The details attributes take numbers, so a switch is stored as 1 or 0.
double Flag(bool value) { return value ? 1.0 : 0.0; }

}  // namespace

// Both rates start as NaN and get a value from the first unit loaded, so a recording without units
// keeps NaN. That can be told apart from a real rate, but every comparison with it is false.
MonitorSet::MonitorSet(const std::shared_ptr<H5::H5File> inputFileArg, const std::shared_ptr<H5::H5File> outputFileArg,
                       const std::shared_ptr<H5::H5File> detailsFileArg, bool writeMetadata)
    : sampleRate(std::numeric_limits<double>::quiet_NaN()),
      effectiveSampleRate(std::numeric_limits<double>::quiet_NaN()) {
  static const std::string kFunctionName =
      "qumo::monitors::MonitorSet::MonitorSet(const std::shared_ptr<H5::H5File> inputFileArg, const "
      "std::shared_ptr<H5::H5File> outputFileArg, const std::shared_ptr<H5::H5File> detailsFileArg)";
  const ScopedLog log(kFunctionName, ScopedLog::kOneBlank);
  // The handles must be stored before LoadMetaData, which reads the input and may write a warning
  // to the other two files.
  inputFile = inputFileArg;
  outputFile = outputFileArg;
  detailsFile = detailsFileArg;
  detailsPrefix = "/Monitors";
  LoadMetaData();
  startDelay = 0.0;
  endDelay = 0.0;
  segmentStart = 0;
  // Segment bounds are inclusive: 1000 samples give 0 to 999. An empty time base gives 0 to 0 as
  // well, because subtracting 1 from an unsigned 0 would wrap, so emptiness must be read from
  // epochDays and not from the bounds.
  segmentEnd = epochDays.n_elem > 0 ? static_cast<std::uint32_t>(epochDays.n_elem - 1) : 0;
  if (writeMetadata) {
    WriteMetadataToDetails();
  }
}

void MonitorSet::LoadMetaData() {
  static const std::string kFunctionName = "qumo::monitors::MonitorSet::LoadMetaData()";
  const ScopedLog log(kFunctionName, ScopedLog::kOneBlank);
  // The attribute is optional; without it the member keeps the value it had.
  if (hdf::H5AttributeExists(inputFile, "/Properties", "condition")) {
    condition = hdf::ReadH5AttributeString(inputFile, "/Properties/condition");
  }
  if (hdf::H5AttributeExists(inputFile, "/Properties", "locationCodes")) {
    locationCodes = hdf::ReadH5AttributeString(inputFile, "/Properties/locationCodes");
  }

  monitors.clear();
  hdf::ReadRecordingMetadata(inputFile, monitors);
  // Needs the units that were just read: it finds the row at which each one enters the common time
  // span, and how many samples they share.
  const time::MonitorTimeStarts starts = time::FindMonitorTimeStarts(monitors, nullptr);
  formatV5 = hdf::ReadFileFormatVersion(inputFile) == hdf::V5;

  bool zonesDiffer = false;
  bool first = true;
  // The other units' epoch days less the first's, one unit at a time.
  arma::vec offsets;
  for (auto& [location, monitor] : monitors) {
    const auto start = starts.startIndices.find(location);
    monitor.firstSample = start != starts.startIndices.end() ? start->second : 0;
    // The last row is inclusive: a unit that starts at row 40 with 1000 common samples ends at row
    // 1039. All units thus span the same number of rows, although their first rows differ.
    monitor.lastSample = monitor.firstSample + starts.nCommonSamples - 1;
    // Raises for a code outside the location table, so such a recording fails to load here.
    monitor.bodySide = GetLocationSideFromLocationCode(monitor.locationCode);

    if (first) {
      first = false;
      // The first unit's stamps become the time base of the whole set, and its rate and time zone
      // are the reference for the units after it. It has nothing to be compared with, hence the
      // continue.
      epochDays = time::GetEpochDays(monitor, monitor.firstSample, monitor.lastSample);
      sampleRate = monitor.sampleRate;
      effectiveSampleRate = DetermineEffectiveSampleRate(epochDays, monitor.sampleRate);
      timeZone = monitor.timeZone;
      continue;
    }
    // The size is set without clearing the values. That is enough, because the blocks below cover
    // every element exactly once.
    offsets.set_size(epochDays.n_elem);
    time::VisitStampBlocks(monitor.timeDataSet, static_cast<arma::uword>(monitor.firstSample),
                           static_cast<arma::uword>(monitor.lastSample), time::kStampBlockSamples,
                           [this, &offsets](arma::vec& block, arma::uword offset) {
                             // Stamps arrive in microseconds and are converted in the buffer
                             // itself, in the same way as in GetEpochDays, so that both sides of
                             // the subtraction are days.
                             block /= kMicrosecondsPerDay;
                             // Of 100000 samples the second block starts at offset 65536 and holds
                             // 34464 elements, so it fills up to index 99999.
                             const arma::uword to = offset + block.n_elem - 1;
                             offsets.subvec(offset, to) = block - epochDays.subvec(offset, to);
                           });
    // Exact comparison on purpose: the units are configured with one rate.
    AssertCondition(monitor.sampleRate == sampleRate, kFunctionName, INCONSISTENT_SAMPLE_RATE,
                    "The specified sample rate for this sensor (" + NumberToString("%3.1f", monitor.sampleRate) +
                        ") was different than some of the other sensors.");
    // A different zone does not stop the load, since the stamps count from a UTC epoch whatever
    // the zone; it is only noted for the warning after the loop.
    if (monitor.timeZone != timeZone) {
      QUMO_LOG_WARNING << "Not all monitors had the same time zone.";
      zonesDiffer = true;
    }
    // The median lets a few odd stamps pass and reacts to a lasting shift between the clocks. It
    // may reorder the offsets, which does no harm because the next unit fills them anew.
    const double medianOffset = MedianInPlace(offsets);
    AssertCondition(!(std::abs(medianOffset) > kSynchronizationLimitDays), kFunctionName, UNSYNCHRONIZED_SENSORS,
                    "The synchronization accuracy of the sensors was worse than 0.01 s.");
  }

  // Reported after the loop so that several differing units give one warning in the files, and
  // only when there is a details file.
  if (zonesDiffer && detailsFile) {
    Warn(kFunctionName, outputFile, detailsFile, INCONSISTENT_TIMEZONES, "");
  }
}

void MonitorSet::WriteMetadataToDetails() {
  static const std::string kFunctionName =
      "qumo::monitors::MonitorSet::WriteMetadataToDetails(const std::string &filenameNew)";
  const ScopedLog log(kFunctionName, ScopedLog::kOneBlank);
  const DetailsGroup p(detailsFile, detailsPrefix);
  // The metadata are gathered for the details only.
  if (!p.IsOpen()) {
    return;
  }
  const unsigned int n = GetNoSamples();
  // Reading element 0 or n - 1 of an empty time base would be out of range, so an empty recording
  // gets NaN as its start and end.
  const double start = n > 0 ? epochDays(0) : std::numeric_limits<double>::quiet_NaN();
  const double end = n > 0 ? epochDays(n - 1) : std::numeric_limits<double>::quiet_NaN();

  p.Write("epochDays", epochDays);
  p.Attribute("nSamples", static_cast<double>(n));
  p.Attribute("sampleRate", sampleRate);
  p.Attribute("timeZone", timeZone, false);
  // Must come before the file name is read, which dereferences the handle. The entries written
  // above stay in the details file if this raises.
  AssertCondition(static_cast<bool>(inputFile), kFunctionName, outputFile, detailsFile, INVALID_FILE, "");
  p.Attribute("filename", inputFile->getFileName(), false);
  p.Attribute("subjectCode", subjectCode, false);
  p.Attribute("condition", condition, false);
  p.Attribute("locationCodes", locationCodes, false);
  p.Attribute("epochDayStart", start);
  p.Attribute("epochDayEnd", end);

  for (const auto& [location, monitor] : monitors) {
    // The group is named by the display text and not by the code, so changing a text in the
    // location list also changes the paths in the details file.
    const DetailsGroup l = p.Child("Locations/" + GetLocationString(monitor.location));
    l.Attribute("label", monitor.label, false);
    l.Attribute("labelId", monitor.labelId, false);
    l.Attribute("caseId", monitor.caseId, false);
    l.Attribute("location", GetLocationString(monitor.location), false);
    l.Attribute("bodySide", GetLocationSideString(monitor.bodySide), false);
    l.Attribute("accelerometersEnabled", Flag(monitor.accelerometersEnabled));
    l.Attribute("gyroscopesEnabled", Flag(monitor.gyroscopesEnabled));
    l.Attribute("magnetometersEnabled", Flag(monitor.magnetometersEnabled));
  }
}

bool MonitorSet::IncludesMonitorLocation(Location location) const {
  static const std::string kFunctionName =
      "qumo::monitors::MonitorSet::IncludesMonitorLocation(Location location) const";
  const ScopedLog log(kFunctionName, ScopedLog::kOneBlank);
  // Tells whether a unit was loaded for the location, not whether it is marked valid.
  const bool included = monitors.count(location) > 0;
  return included;
}

std::set<Location> MonitorSet::GetLocations() const {
  static const std::string kFunctionName = "qumo::monitors::MonitorSet::GetLocations() const";
  const ScopedLog log(kFunctionName, ScopedLog::kOneBlank);
  std::set<Location> locations;
  for (const auto& entry : monitors) {
    locations.insert(entry.first);
  }
  return locations;
}

std::set<Location> MonitorSet::GetValidLocations() const {
  static const std::string kFunctionName = "qumo::monitors::GetValidLocations()";
  const ScopedLog log(kFunctionName, ScopedLog::kOneBlank);
  std::set<Location> locations;
  // Reads validLocations, which is kept apart from the loaded units, so the result may differ from
  // GetLocations. An entry set to false counts like a missing one.
  for (const auto& [location, valid] : validLocations) {
    if (valid) {
      locations.insert(location);
    }
  }
  return locations;
}

bool MonitorSet::RadioIsOn(Location location) {
  const auto found = monitors.find(location);
  // False means either no unit or a radio that is off. Looking up with find, here and below,
  // avoids adding an empty unit, as the map's index operator would.
  return found != monitors.end() && found->second.radioOn;
}

bool MonitorSet::IncludesSensor(Location location, SensorType sensorType) {
  const auto found = monitors.find(location);
  if (found == monitors.end()) {
    return false;
  }
  switch (sensorType) {
    case Accelerometer:
      return found->second.accelerometersEnabled;
    case Gyroscope:
      return found->second.gyroscopesEnabled;
    case Magnetometer:
      return found->second.magnetometersEnabled;
    // Orientation and the earth-frame signals have no enabled flag in Monitor, so the answer for
    // them is false even when the unit is present.
    default:
      return false;
  }
}

unsigned int MonitorSet::GetNoKinematicSensorsAtLocation(Location location) {
  static const std::string kFunctionName =
      "qumo::monitors::MonitorSet::GetNoKinematicSensorsAtLocation(qumo::monitors::Location location)";
  QUMO_LOG_INFO << "Entering " << kFunctionName;
  const auto found = monitors.find(location);
  if (found == monitors.end()) {
    return 0;
  }
  const Monitor& monitor = found->second;
  // Each flag adds 0 or 1, so the result runs from 0 to 3: accelerometer and gyroscope without
  // magnetometer give 2. A location without a unit has already returned 0, the same as a unit with
  // all three switched off.
  const unsigned int count = static_cast<unsigned int>(monitor.accelerometersEnabled) +
                             static_cast<unsigned int>(monitor.gyroscopesEnabled) +
                             static_cast<unsigned int>(monitor.magnetometersEnabled);
  QUMO_LOG_INFO << "Leaving " << kFunctionName;
  return count;
}

}  // namespace qumo::monitors

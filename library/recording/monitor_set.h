// qumo::monitors::MonitorSet: the in-memory model of one input recording and
// the hub of one analysis run. It holds every unit's metadata by body
// location, the time base that all units share, the current analysis segment
// and the trial's delays, the signals read so far, the running analyser's
// sensor requirements, and shared handles to the input, output and details
// files, which therefore stay open as long as the set exists.
//
// A plain class with public fields: analysers read several of them directly.
#pragma once

#include <armadillo>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "foundation/message_code.h"
#include "recording/location.h"
#include "recording/monitor.h"
#include "recording/requirement.h"

namespace qumo::monitors {

// Why a requirement check failed: the code and the reason of its message.
struct RequirementFailure {
  MessageCode code;
  std::string reason;
};

// The check CheckRequirements makes of one stored signal an analyser needs,
// for readers of a unit's stored signals outside an analyser's requirements
// (the day reports' own functions): the unit at
// `location` has `type` enabled (NEEDED_SENSOR_MISSING otherwise) and stores
// it with its common span's rows, monitor.firstSample to monitor.lastSample
// (`commonSamples` of them), and 3 columns, 4 for the orientation
// (INVALID_FILE otherwise, naming the unit and both sizes). Reads the data
// set's dimensions only; none when the signal serves.
std::optional<RequirementFailure> FindSignalFailure(const Monitor& monitor, Location location, SensorType type,
                                                    arma::uword commonSamples);

class MonitorSet {
 public:
  // Loads the recording's metadata, aligns the units' clocks and, when a
  // details file is given and `writeMetadata` is set, writes "/Monitors"
  // into it (a caller that writes it later calls WriteMetadataToDetails).
  // Throws qumo::Message.
  MonitorSet(const std::shared_ptr<H5::H5File> inputFileArg, const std::shared_ptr<H5::H5File> outputFileArg,
             const std::shared_ptr<H5::H5File> detailsFileArg, bool writeMetadata = true);
  MonitorSet(const MonitorSet&) = delete;
  MonitorSet& operator=(const MonitorSet&) = delete;

  void LoadMetaData();
  void WriteMetadataToDetails();

  bool IncludesMonitorLocation(Location location) const;
  std::set<Location> GetLocations() const;
  // Locations that passed the running analyser's requirement checks.
  std::set<Location> GetValidLocations() const;
  bool RadioIsOn(Location location);
  // Whether the unit at the location has that kinematic sensor enabled
  // (always false for orientation).
  bool IncludesSensor(Location location, SensorType sensorType);
  unsigned int GetNoKinematicSensorsAtLocation(Location location);

  // The current segment: every query answers for it alone.
  double GetDuration() const;
  unsigned int GetNoSamples() const;
  double GetInitialEpochDay() const;
  double GetLastEpochDay() const;
  arma::vec GetSecondsFromStart() const;
  arma::vec GetEpochDays() const;
  // The same epoch days read in place: valid until the time base or the
  // segment changes, or the set ends.
  const arma::subview_col<double> ViewEpochDays() const;
  // Move one end of the segment to the sample at or before (start) or at or
  // after (end) the epoch day, searching the whole time base.
  void SetSegmentEpochDayStart(double epochDayStartNew);
  void SetSegmentEpochDayEnd(double epochDayEndNew);
  void ResetSegment();
  // Seconds to leave out at the start and end of the trial; stored only.
  void SetStartDelay(double startDelayNew);
  void SetEndDelay(double endDelayNew);
  // Rate measured from one unit's epoch days, ignoring intervals more than
  // 2 microseconds off the nominal one. Throws INVALID_TIMESTAMPS when none is left.
  double DetermineEffectiveSampleRate(const arma::vec& epochDaysMonitor, double configuredSampleRate);

  // Stores the running analyser's needs and verifies them against the
  // recording; a failed required entry throws, a failed optional entry only
  // leaves its location invalid.
  void CheckRequirements(const std::vector<Requirement>& requirements);

  // The current segment's rows of one signal, loaded once and cached; derived
  // earth-frame signals are computed from the orientation. Only signals the
  // stored requirements declare are served (ALGORITHM_REQUESTED_UNREQUIRED_SENSOR).
  arma::mat GetSensorData(Location location, SensorType sensorType);
  // The same rows, checked, loaded and cached as by GetSensorData, but read in
  // place instead of copied: for analysers of long recordings, where a copy
  // of each day-long signal costs more than the work on it. The view is valid
  // until the signal leaves the cache (a ClearSensorData overload that covers
  // it, a changed bias-removal or still-at-start switch) or the set ends; it
  // follows neither a moved segment nor a reload, and reading it takes no
  // lock. Empty (0 x 0) when the recording has no time base.
  const arma::subview<double> ViewSensorData(Location location, SensorType sensorType);
  // Writes the declared signals of the segment under "/Monitors/Locations/...".
  void WriteSensorData();
  void ClearSensorData();
  void ClearSensorData(Location location);
  void ClearSensorData(Location location, SensorType sensorType);
  // Changing either switch drops every cached signal.
  void SetBiasRemoval(bool biasRemovalNew);
  void SetStillAtStart(bool stillAtStartNew);
  // Loads the location's gyroscope with the bias estimated over its still
  // periods removed; the intermediate signals go to the details file.
  void DebiasGyroscopes(Location location);

  // Location codes of the -x option to body locations; empty means every unit's.
  std::set<Location> ParseLocations(std::vector<std::string> locationCodes);
  Location GetMonitorLocationFromLocationCode(const std::string& locationCode);
  std::string GetLocationCodeFromMonitorLocation(Location location);

  std::mutex mutex;
  std::vector<Requirement> requirements;
  bool biasRemoval = false;
  bool stillAtStart = false;
  bool formatV5 = false;
  std::map<Location, Monitor> monitors;
  std::map<Location, bool> validLocations;
  double sampleRate;
  double effectiveSampleRate;
  arma::vec epochDays;
  std::string timeZone;
  std::string subjectCode;
  std::string condition;
  std::string locationCodes;
  std::shared_ptr<H5::H5File> inputFile;
  std::shared_ptr<H5::H5File> outputFile;
  std::shared_ptr<H5::H5File> detailsFile;
  std::string detailsPrefix;
  double startDelay = 0.0;
  double endDelay = 0.0;
  std::uint32_t segmentStart = 0;
  std::uint32_t segmentEnd = 0;

 private:
  // Asserts segmentStart <= segmentEnd <= N - 1.
  void CheckSegment(const std::string& functionName) const;
  // The whole cached span of a declared signal, loaded on first request and
  // not checked for finiteness; `mutex` must be held.
  const arma::mat& CachedSensorData(Location location, SensorType sensorType);
  // The same, refused with INVALID_FILE when the loaded data held a value
  // that is not finite; `mutex` must be held.
  const arma::mat& CheckedSensorData(Location location, SensorType sensorType);
  // The segment's rows for the details file: as loaded, without the
  // finiteness check, so a signal no analysis used cannot fail a finished run.
  arma::mat RecordedSensorData(Location location, SensorType sensorType);
};

}  // namespace qumo::monitors

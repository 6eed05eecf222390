// Sensor data access: the cache of signals of a MonitorSet, the derived
// earth-frame signals, and the switches that invalidate the cache.
#include <H5Cpp.h>

#include <cmath>
#include <sstream>

#include "foundation/log.h"
#include "foundation/message.h"
#include "foundation/scoped_log.h"
#include "foundation/units.h"
#include "hdf/details_group.h"
#include "hdf/hdf_readers.h"
#include "numeric/euler_angles.h"
#include "recording/monitor_set.h"
#include "recording/sensor_bounds.h"
#include "recording/stored_signal_shape.h"

namespace qumo::monitors {
namespace {

// Serves sensor signals by location and type from a cache that is filled on first request. A
// request takes the mutex, checks the algorithm's requirements, loads or derives the signal over
// the monitor's whole common span, records any finding about bad values and raises it, and only
// then cuts out the current segment. Moving the segment therefore needs no reload, whereas
// changing a processing switch empties the cache. The route that writes the details file skips the
// step that raises findings, so unusable data can still be written there.
const std::string& GetSensorDataName() {
  static const std::string name =
      "qumo::monitors::MonitorSet::GetSensorData(qumo::monitors::Location location,qumo::monitors::SensorType "
      "sensorType)";
  return name;
}

const arma::vec& Gravity() {
  static const arma::vec gravity{0.0, 0.0, kRecordingGravity};
  return gravity;
}

// An earth-frame signal needs both of its sources in the same requirement entry. Two entries for
// one location, one asking for the accelerometer and the other for the orientation, do not cover
// EarthAcceleration between them.
bool Covers(const Requirement& entry, SensorType type) {
  switch (type) {
    case Accelerometer:
      return entry.accelerometer;
    case Gyroscope:
      return entry.gyroscope;
    case Magnetometer:
      return entry.magnetometer;
    case Orientation:
      return entry.orientation;
    case EarthAcceleration:
      return entry.accelerometer && entry.orientation;
    case EarthRotationalVelocity:
      return entry.gyroscope && entry.orientation;
  }
  return false;
}

// Row i of the sensor-frame vectors rotated to the earth frame by the
// normalised quaternion of row i, less gravity where asked: each row is
// QuaternionToCosineMatrix(q, true) * v (- gravity), computed in scalars in
// the very order of those arma operations (arma::norm's two partial sums, the
// 3 x 3 product's row sums) so the values are theirs to the bit, without two
// small matrices and four vectors per sample. A quaternion whose norm is zero
// or not finite takes the arma operations themselves.
arma::mat RotateToEarth(const arma::mat& vectors, const arma::mat& quaternions, bool lessGravity) {
  const arma::uword n = vectors.n_rows;
  AssertCondition(vectors.n_cols == 3 && quaternions.n_cols == 4 && quaternions.n_rows == n, GetSensorDataName(),
                  INVALID_OBJECT, "The vectors and the quaternions to rotate them by do not match.");
  // Left uninitialised because each pass of the loop fills its whole row, in the fallback branch
  // or in the scalar one.
  arma::mat earth(n, 3, arma::fill::none);
  const double* a[4] = {quaternions.colptr(0), quaternions.colptr(1), quaternions.colptr(2), quaternions.colptr(3)};
  const double* v[3] = {vectors.colptr(0), vectors.colptr(1), vectors.colptr(2)};
  double* e[3] = {earth.colptr(0), earth.colptr(1), earth.colptr(2)};
  const double gravity = lessGravity ? Gravity()[2] : 0.0;
  for (arma::uword i = 0; i < n; ++i) {
    const double a0 = a[0][i], a1 = a[1][i], a2 = a[2][i], a3 = a[3][i];
    // The grouping of the sums (0 with 2, 1 with 3) is deliberate: floating-point addition is not
    // associative, so regrouping could change the last bits of the result.
    const double norm = std::sqrt((a0 * a0 + a2 * a2) + (a1 * a1 + a3 * a3));
    if (norm == 0.0 || !std::isfinite(norm)) {
      arma::vec rotated = QuaternionToCosineMatrix(quaternions.row(i).t(), true) * vectors.row(i).t();
      if (lessGravity) {
        rotated -= Gravity();
      }
      earth.row(i) = rotated.t();
      continue;
    }
    const double q0 = a0 / norm, q1 = a1 / norm, q2 = a2 / norm, q3 = a3 / norm;
    const double x = v[0][i], y = v[1][i], z = v[2][i];
    // The three sums are the rows of the rotation matrix times (x, y, z). For a quarter turn about
    // z, q0 = q3 = sqrt(0.5) and q1 = q2 = 0, so the rows reduce to -y, x and z, and (1, 0, 0)
    // becomes (0, 1, 0).
    e[0][i] =
        (q0 * q0 + q1 * q1 - q2 * q2 - q3 * q3) * x + 2.0 * (q1 * q2 - q0 * q3) * y + 2.0 * (q0 * q2 + q1 * q3) * z;
    e[1][i] =
        2.0 * (q0 * q3 + q1 * q2) * x + (q0 * q0 - q1 * q1 + q2 * q2 - q3 * q3) * y + 2.0 * (q2 * q3 - q0 * q1) * z;
    e[2][i] =
        2.0 * (q1 * q3 - q0 * q2) * x + 2.0 * (q0 * q1 + q2 * q3) * y + (q0 * q0 - q1 * q1 - q2 * q2 + q3 * q3) * z;
    // Gravity has only a z component, so one subtraction equals the vector subtraction of the
    // fallback branch. With the identity quaternion, a reading of (0, 0, kRecordingGravity) comes
    // out as zero.
    if (lessGravity) {
      e[2][i] -= gravity;
    }
  }
  return earth;
}

// Empties the record but keeps its entry and its dataSet handle, so a later request can read the
// signal again. The finding goes with the data, since it describes only that data.
void Unload(Sensor& sensor) {
  sensor.data.reset();
  sensor.loaded = false;
  sensor.nonFinite.reset();
  sensor.unusable.clear();
}

// Sets the record's finding on its freshly loaded data: a value that is not
// finite, or finite values that no body-worn sensor records.
void Inspect(Sensor& sensor, SensorType type, double sampleRate) {
  sensor.nonFinite.reset();
  sensor.unusable.clear();
  if (!sensor.data.is_finite()) {
    sensor.nonFinite = type;
    return;
  }
  // Reached only with finite values. From here on nonFinite means "has a finding" and names the
  // signal at fault, while a non-empty text in unusable tells impossible values from non-finite
  // ones.
  sensor.unusable = FindImpossibleValues(sensor.data, type, sampleRate);
  if (!sensor.unusable.empty()) {
    sensor.nonFinite = type;
  }
}

// Reads the monitor's common span of a stored signal into its record. A
// signal of another number of columns than three axes (four quaternion
// components), or without the span's rows, is refused before it is read: the
// copy of a signal that failed the requirement check (for the details file)
// reads it all the same.
void LoadStored(Monitor& monitor, SensorType type, const MonitorSet& set) {
  Sensor& sensor = monitor.sensors[type];
  CheckStoredSignalShape(sensor.dataSet, type, monitor.location, monitor.firstSample, monitor.lastSample,
                         GetSensorDataName(), set.outputFile, set.detailsFile);
  // Row 0 of the cached matrix is the monitor's firstSample, so rows line up with the indices of
  // epochDays and the segment can be applied to both alike.
  sensor.data = hdf::ReadH5Matrix(sensor.dataSet, monitor.firstSample, monitor.lastSample, set.outputFile);
  // Set only after the read has succeeded; if the read throws, the record stays unloaded and the
  // next request tries again.
  sensor.loaded = true;
  Inspect(sensor, type, set.sampleRate);
}

// A signal with a non-finite value is dropped from the cache before the
// failure is raised, so a repeated request fails the same way.
void CheckFinite(Sensor& sensor, const MonitorSet& set, Location location) {
  if (!sensor.nonFinite) {
    return;
  }
  // Both parts of the finding are copied out first, because Unload clears them and the messages
  // below still need them.
  const SensorType type = *sensor.nonFinite;
  const std::string unusable = sensor.unusable;
  Unload(sensor);
  if (!unusable.empty()) {
    AssertCondition(false, GetSensorDataName(), set.outputFile, set.detailsFile, INVALID_FILE,
                    "The sensor data in this file '" + (set.inputFile ? set.inputFile->getFileName() : std::string()) +
                        "' cannot be analysed: the " + GetSensorTypeString(type) + " of the sensor at " +
                        GetLocationString(location) + " " + unusable + ".");
  }
  // The message below dereferences inputFile while its arguments are built, so the pointer has to
  // be checked in a statement of its own.
  AssertCondition(static_cast<bool>(set.inputFile), GetSensorDataName(), set.outputFile, set.detailsFile, INVALID_FILE,
                  "");
  AssertCondition(false, GetSensorDataName(), set.outputFile, set.detailsFile, INVALID_FILE,
                  "The sensor data in this file '" + set.inputFile->getFileName() + "' was not finite for the sensor " +
                      GetSensorTypeString(type));
}

}  // namespace

arma::mat MonitorSet::GetSensorData(Location location, SensorType sensorType) {
  const std::string& functionName = GetSensorDataName();
  QUMO_LOG_INFO << "Entering     " << functionName;
  std::lock_guard<std::mutex> lock(mutex);
  const arma::mat& data = CheckedSensorData(location, sensorType);
  arma::mat result;
  // With an empty time base the indices do not point at any row, so the result stays an empty
  // matrix.
  if (!epochDays.is_empty()) {
    result = data.rows(segmentStart, segmentEnd);
  }
  QUMO_LOG_INFO << "Leaving  " << functionName;
  return result;
}

// The returned view points into the cached matrix and the lock ends with this call. The view must
// be dropped before the signal is cleared or a switch such as SetBiasRemoval changes;
// GetSensorData returns a copy without that limit.
const arma::subview<double> MonitorSet::ViewSensorData(Location location, SensorType sensorType) {
  static const std::string kFunctionName =
      "qumo::monitors::MonitorSet::ViewSensorData(qumo::monitors::Location location,qumo::monitors::SensorType "
      "sensorType)";
  QUMO_LOG_INFO << "Entering     " << kFunctionName;
  std::lock_guard<std::mutex> lock(mutex);
  const arma::mat& data = CheckedSensorData(location, sensorType);
  QUMO_LOG_INFO << "Leaving  " << kFunctionName;
  if (epochDays.is_empty()) {
    return data.submat(0, 0, arma::size(0, 0));
  }
  return data.rows(segmentStart, segmentEnd);
}

// Expects the caller to hold the mutex and does not take it itself. std::mutex is not recursive,
// so nothing called from here may lock it again. Findings are stored but not raised;
// CheckedSensorData does that.
const arma::mat& MonitorSet::CachedSensorData(Location location, SensorType sensorType) {
  const std::string& functionName = GetSensorDataName();
  QUMO_LOG_INFO << "Location     " << GetLocationString(location);
  QUMO_LOG_INFO << "Sensor Type  " << GetSensorTypeString(sensorType);

  bool covered = false;
  bool optional = false;
  // Several entries may name the same location. Their flags are joined with "or", so one covering
  // entry is enough, and one optional entry makes the location optional.
  for (const Requirement& entry : requirements) {
    if (entry.location == location) {
      covered = covered || Covers(entry, sensorType);
      optional = optional || entry.optional;
    }
  }
  // An optional location that is absent from the recording is treated like an unrequired one. A
  // mandatory location that is absent passes this test and fails at the next one with
  // NEEDED_SENSOR_MISSING.
  if (!covered || (optional && !IncludesMonitorLocation(location))) {
    QUMO_LOG_INFO << "Locations in file:";
    for (Location present : GetLocations()) {
      QUMO_LOG_INFO << GetLocationString(present);
    }
    QUMO_LOG_INFO << "Locations in requirements:";
    for (const Requirement& entry : requirements) {
      QUMO_LOG_INFO << GetLocationString(entry.location);
    }
    Raise(functionName, ALGORITHM_REQUESTED_UNREQUIRED_SENSOR,
          "An algorithm attempted to read " + GetSensorTypeString(sensorType) + " data from location " +
              GetLocationString(location) + " but this was not specified as a requirement.");
  }

  // A required location without a unit was refused by CheckRequirements; a
  // caller that went on anyway gets the same coded failure, not a lookup error.
  AssertCondition(IncludesMonitorLocation(location), functionName, outputFile, detailsFile, NEEDED_SENSOR_MISSING,
                  "Required sensor location (" + GetLocationString(location) + ") is not part of the recording.");
  Monitor& monitor = monitors.at(location);
  // Adds a record if there is none for this type yet, which is how a derived earth-frame signal
  // gets its place in the cache.
  Sensor& sensor = monitor.sensors[sensorType];
  if (!sensor.loaded) {
    sensor.biasRemoved = false;
    sensor.type = sensorType;
    switch (sensorType) {
      case Gyroscope:
        if (biasRemoval) {
          DebiasGyroscopes(location);
          // This path bypasses LoadStored, so the data present after the bias removal has to be
          // inspected here.
          Inspect(sensor, Gyroscope, sampleRate);
        } else {
          LoadStored(monitor, Gyroscope, *this);
        }
        break;
      case EarthAcceleration:
      case EarthRotationalVelocity: {
        const SensorType component = sensorType == EarthAcceleration ? Accelerometer : Gyroscope;
        // The sources are loaded into their own records and stay cached, so a later request for
        // one of them, or for another signal derived from it, does not read the file again. The
        // sensor reference is held across these lookups, so the container must keep references
        // valid when entries are added.
        for (SensorType needed : {Orientation, component}) {
          if (!monitor.sensors[needed].loaded) {
            LoadStored(monitor, needed, *this);
          }
        }
        // The components' own findings, in the order they are reported.
        sensor.nonFinite = monitor.sensors[component].nonFinite;
        sensor.unusable = monitor.sensors[component].unusable;
        // The component's finding wins over the orientation's. As the type is copied too, the
        // error names the stored signal at fault and not the derived one. CheckFinite unloads only
        // the derived record, so a repeated request finds the same finding in the source again.
        if (!sensor.nonFinite) {
          sensor.nonFinite = monitor.sensors[Orientation].nonFinite;
          sensor.unusable = monitor.sensors[Orientation].unusable;
        }
        // Computed even when a source has a finding, because RecordedSensorData hands the result
        // out regardless.
        sensor.data = RotateToEarth(monitor.sensors[component].data, monitor.sensors[Orientation].data,
                                    sensorType == EarthAcceleration);
        sensor.loaded = true;
        break;
      }
      default:
        LoadStored(monitor, sensorType, *this);
        break;
    }
  }

  // Tested on cached data too, not only after a load, since the segment can move between requests.
  // The callers slice rows segmentStart to segmentEnd straight afterwards and rely on it.
  AssertCondition(segmentEnd < sensor.data.n_rows || epochDays.is_empty(), functionName, outputFile, detailsFile,
                  INVALID_OBJECT, "");
  AssertCondition(segmentStart <= segmentEnd, functionName, outputFile, detailsFile, INVALID_OBJECT, "");
  return sensor.data;
}

const arma::mat& MonitorSet::CheckedSensorData(Location location, SensorType sensorType) {
  const arma::mat& data = CachedSensorData(location, sensorType);
  // Must come before the data is handed out: on a finding it empties the very matrix that the
  // reference points to, and then raises.
  CheckFinite(monitors.at(location).sensors[sensorType], *this, location);
  return data;
}

// Returns a copy of the segment's rows without raising findings on bad values. Requirement and
// shape failures from CachedSensorData still get through.
arma::mat MonitorSet::RecordedSensorData(Location location, SensorType sensorType) {
  std::lock_guard<std::mutex> lock(mutex);
  const arma::mat& data = CachedSensorData(location, sensorType);
  return epochDays.is_empty() ? arma::mat() : arma::mat(data.rows(segmentStart, segmentEnd));
}

void MonitorSet::WriteSensorData() {
  static const std::string kFunctionName = "qumo::monitors::MonitorSet::WriteSensorData()";
  QUMO_LOG_INFO << "Entering " << kFunctionName;
  // Leaves before any signal is requested, so without a details file nothing is loaded just to be
  // written.
  if (!detailsFile) {
    QUMO_LOG_INFO << "No details file specified so not writing anything.";
    return;
  }
  struct Written {
    // A signal is written only if both flags of the requirement are set. Signals that depend on a
    // single flag name it twice, which lets the loop below treat every row alike.
    bool Requirement::*first;
    bool Requirement::*second;
    SensorType type;
    const char* name;
  };
  static const Written kWritten[] = {
      {&Requirement::accelerometer, &Requirement::accelerometer, Accelerometer, "accelerometers"},
      {&Requirement::gyroscope, &Requirement::gyroscope, Gyroscope, "gyroscopes"},
      {&Requirement::magnetometer, &Requirement::magnetometer, Magnetometer, "magnetometers"},
      {&Requirement::orientation, &Requirement::orientation, Orientation, "orientation"},
      {&Requirement::orientation, &Requirement::accelerometer, EarthAcceleration, "earthAcceleration"},
  };
  // Walks the monitors that are present rather than the requirements, so a required location
  // without a monitor is passed over instead of failing in CachedSensorData.
  for (const auto& entry : monitors) {
    const Location location = entry.first;
    const DetailsGroup base(detailsFile, detailsPrefix + "/Locations/" + GetLocationString(location));
    for (const Requirement& requirement : requirements) {
      if (requirement.location != location) {
        continue;
      }
      for (const Written& written : kWritten) {
        if (requirement.*written.first && requirement.*written.second) {
          // RecordedSensorData takes the mutex for each signal, so this method must not hold it
          // here or the call would deadlock.
          base.Write(written.name, RecordedSensorData(location, written.type));
        }
      }
    }
  }
  QUMO_LOG_INFO << "Leaving " << kFunctionName;
}

void MonitorSet::ClearSensorData() {
  for (auto& entry : monitors) {
    for (auto& sensor : entry.second.sensors) {
      Unload(sensor.second);
    }
  }
}

void MonitorSet::ClearSensorData(Location location) {
  // Looks the location up with find, so an unknown one only logs a warning and no empty monitor is
  // added to the map.
  const auto found = monitors.find(location);
  if (found == monitors.end()) {
    QUMO_LOG_WARNING << "ClearSensorData called with sensor location that is not part of the monitor group. Moving "
                        "on.";
    return;
  }
  for (auto& sensor : found->second.sensors) {
    Unload(sensor.second);
  }
}

void MonitorSet::ClearSensorData(Location location, SensorType sensorType) {
  const auto found = monitors.find(location);
  if (found == monitors.end()) {
    QUMO_LOG_WARNING << "ClearSensorData called with sensor location that is not part of the monitor group. Moving "
                        "on.";
    return;
  }
  // Unload leaves the record in place, so a sensor that has been cleared once is still found here
  // and can be cleared again.
  const auto sensor = found->second.sensors.find(sensorType);
  if (sensor == found->second.sensors.end()) {
    QUMO_LOG_WARNING << "ClearSensorData tried to clear a sensor that was already cleared. Doing nothing and moving "
                        "on.";
    return;
  }
  Unload(sensor->second);
}

void MonitorSet::SetBiasRemoval(bool biasRemovalNew) {
  static const std::string kFunctionName = "qumo::monitors::MonitorSet::SetBiasRemoval(bool biasRemovalNew)";
  const ScopedLog log(kFunctionName, ScopedLog::kOneBlank);
  // Setting the current value again keeps the cache. A real change unloads all signals at all
  // locations, because cached gyroscope data was prepared under the old setting.
  if (biasRemovalNew != biasRemoval) {
    ClearSensorData();
    biasRemoval = biasRemovalNew;
  }
}

void MonitorSet::SetStillAtStart(bool stillAtStartNew) {
  static const std::string kFunctionName = "qumo::monitors::MonitorSet::SetStillAtStart(bool stillAtStartNew)";
  const ScopedLog log(kFunctionName, ScopedLog::kOneBlank);
  // Cached signals are treated as depending on this flag too: a change empties the cache, and each
  // signal is loaded afresh when it is next requested.
  if (stillAtStartNew != stillAtStart) {
    ClearSensorData();
    stillAtStart = stillAtStartNew;
  }
}

}  // namespace qumo::monitors

// Verification of an analyser's sensor requirements against the loaded
// recording.
#include <H5Cpp.h>

#include <cmath>
#include <optional>

#include "foundation/log.h"
#include "foundation/message.h"
#include "foundation/number_to_string.h"
#include "recording/hdf_file.h"
#include "recording/hdf_readers.h"
#include "recording/monitor_set.h"

namespace qumo::monitors {
namespace {

const std::string& FunctionName() {
  static const std::string name =
      "qumo::monitors::MonitorSet::CheckRequirements(const std::vector<Requirement> &requirements)";
  return name;
}

// Plausible start times, microseconds since 1970-01-01 UTC.
constexpr double kEarliestStart = 1195430400000000.0;  // 2007-11-19
constexpr double kLatestStart = 7258118400000000.0;    // 2200-01-01

// A failed check: the code and reason of its message.
struct Failure {
  MessageCode code;
  std::string reason;
};

struct SignalCheck {
  bool Requirement::*wanted;
  SensorType type;
  // Null for the orientation, which has no enabled flag.
  bool Monitor::*enabled;
  const char* kind;
  arma::uword columns;
};

const SignalCheck kSignalChecks[] = {
    {&Requirement::accelerometer, Accelerometer, &Monitor::accelerometersEnabled, "accelerometer", 3},
    {&Requirement::gyroscope, Gyroscope, &Monitor::gyroscopesEnabled, "gyroscope", 3},
    {&Requirement::magnetometer, Magnetometer, &Monitor::magnetometersEnabled, "magnetometer", 3},
    {&Requirement::orientation, Orientation, nullptr, "orientation", 4},
};

}  // namespace

void MonitorSet::CheckRequirements(const std::vector<Requirement>& requirementsArg) {
  const std::string& functionName = FunctionName();
  QUMO_LOG_INFO << "Entering     " << functionName;
  requirements = requirementsArg;
  validLocations.clear();
  std::optional<std::int32_t> referenceGroup;
  std::optional<std::int32_t> referenceMeshChannel;

  // The reference for the radio checks: the monitor of the first required
  // entry, unless its value is negative or it has no monitor.
  const auto reference = [this](std::int32_t Monitor::*field, const Monitor& checked) {
    for (const Requirement& entry : requirements) {
      if (!entry.optional) {
        const auto found = monitors.find(entry.location);
        if (found != monitors.end() && found->second.*field >= 0) {
          return found->second.*field;
        }
        break;
      }
    }
    return checked.*field;
  };

  for (const Requirement& entry : requirements) {
    const std::string l = GetLocationString(entry.location);
    if (!IncludesMonitorLocation(entry.location)) {
      if (entry.optional) {
        continue;
      }
      AssertCondition(false, functionName, outputFile, detailsFile, NEEDED_SENSOR_MISSING,
                      "Required sensor location (" + l + ") is not part of the recording.");
    }
    validLocations.emplace(entry.location, false);
    Monitor& monitor = monitors.at(entry.location);
    const std::string c = monitor.caseId;
    const std::string where = "Sensor location (" + l + "," + c + ")";

    if (hdf::H5LinkExists(inputFile, "/Sensors/" + c + "/Errors")) {
      Message warning(ERRORS_IN_FILE);
      warning.origination = functionName;
      warning.specificMessage =
          "Errors were detected in the recording for the sensor located at " + l + " with case ID of " + c;
      warning.LogWarning();
      warning.WriteToHDF(detailsFile);
      warning.WriteToHDF(outputFile);
    }

    const auto check = [&]() -> std::optional<Failure> {
      if (monitor.lastSample == monitor.firstSample - 1) {
        return Failure{INSUFFICIENT_RECORDING_DURATION, "Required sensor " + l + " has no samples."};
      }
      for (const SignalCheck& signal : kSignalChecks) {
        if (!(entry.*signal.wanted)) {
          continue;
        }
        if (signal.enabled != nullptr && !(monitor.*signal.enabled)) {
          return Failure{NEEDED_SENSOR_MISSING,
                         where + " does not have the " + signal.kind + " enabled."};
        }
        // A signal the unit has no record of fails the dimension query's validity check.
        static const H5::DataSet kNoDataSet;
        const auto sensor = monitor.sensors.find(signal.type);
        const H5::DataSet& dataSet = sensor != monitor.sensors.end() ? sensor->second.dataSet : kNoDataSet;
        const auto rows = static_cast<unsigned int>(hdf::GetNoSamples(dataSet));
        const auto columns = static_cast<unsigned int>(hdf::GetNoColumns(dataSet));
        const auto expected = static_cast<unsigned int>(monitor.lastSample - monitor.firstSample + 1);
        const bool fits = expected == epochDays.n_elem && static_cast<unsigned int>(monitor.firstSample) < rows &&
                          static_cast<unsigned int>(monitor.lastSample) < rows && columns == signal.columns;
        if (!fits) {
          return Failure{INVALID_FILE, where + " does not have the size of " + signal.kind + " data (" +
                                           NumberToString("%u", rows) + "," + NumberToString("%u", columns) +
                                           ") expected (" + NumberToString(">= %u", expected) + "," +
                                           (signal.columns == 4 ? "4)." : "3).")};
        }
      }
      if (entry.exactSampleRate && std::abs(monitor.sampleRate - entry.sampleRate) > 0.001) {
        return Failure{INVALID_SAMPLE_RATE, where + " does not have the required sample rate (" +
                                                NumberToString("%4.1f", entry.sampleRate) + " Hz)."};
      }
      if (entry.sampleRateRange &&
          (entry.minSampleRate > monitor.sampleRate || monitor.sampleRate > entry.maxSampleRate)) {
        return Failure{INVALID_SAMPLE_RATE, where + " sample rate is not in the required range (" +
                                                NumberToString("%4.1f", entry.minSampleRate) + "-" +
                                                NumberToString("%4.1f", entry.maxSampleRate) + " Hz)."};
      }
      if (entry.radio) {
        if (!monitor.radioOn) {
          return Failure{UNSYNCHRONIZED_SENSORS, where + " has wireless turned off."};
        }
        if (!referenceGroup) {
          referenceGroup = reference(&Monitor::wirelessGroup, monitor);
        }
        if (monitor.mode == 2) {
          if (!referenceMeshChannel) {
            referenceMeshChannel = reference(&Monitor::meshChannel, monitor);
          }
        } else {
          if (monitor.wirelessGroup != *referenceGroup) {
            return Failure{UNSYNCHRONIZED_SENSORS, where + " group code is different from other sensors."};
          }
          if (!referenceMeshChannel) {
            referenceMeshChannel = reference(&Monitor::meshChannel, monitor);
          }
          if (monitor.meshChannel != *referenceMeshChannel) {
            return Failure{UNSYNCHRONIZED_SENSORS, where + " mesh channel is different from other sensors."};
          }
        }
      }
      return std::nullopt;
    };

    if (const auto failure = check()) {
      if (entry.optional) {
        continue;
      }
      AssertCondition(false, functionName, outputFile, detailsFile, failure->code, failure->reason);
    }
    if (entry.startTimeCheck) {
      const auto start = static_cast<double>(monitor.startTime);
      AssertCondition(start > kEarliestStart, functionName, outputFile, detailsFile, INVALID_TIMESTAMPS,
                      where + " has a start time before the sensor was manufactured.");
      AssertCondition(start < kLatestStart, functionName, outputFile, detailsFile, INVALID_TIMESTAMPS,
                      where + " has a start time later than the year 2200.");
    }
    validLocations[entry.location] = true;
  }
}

}  // namespace qumo::monitors

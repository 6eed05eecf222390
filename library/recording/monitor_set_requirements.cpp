// Verification of an analyser's sensor requirements against the loaded
// recording.
#include <H5Cpp.h>

#include <cmath>
#include <optional>

#include "foundation/log.h"
#include "foundation/message.h"
#include "foundation/number_to_string.h"
#include "hdf/hdf_file.h"
#include "hdf/hdf_readers.h"
#include "recording/monitor_set.h"

namespace qumo::monitors {
namespace {

const std::string& CheckRequirementsName() {
  static const std::string name =
      "qumo::monitors::MonitorSet::CheckRequirements(const std::vector<Requirement> &requirements)";
  return name;
}

// Plausible start times, microseconds since 1970-01-01 UTC.
constexpr double kEarliestStart = 1195430400000000.0;  // 2007-11-19
constexpr double kLatestStart = 7258118400000000.0;    // 2200-01-01

using Failure = RequirementFailure;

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

// Where the failure texts say the unit is: "Sensor location (<location>,<case id>)".
std::string Where(const std::string& location, const Monitor& monitor) {
  return "Sensor location (" + location + "," + monitor.caseId + ")";
}

// A unit whose recording holds an error log is used, with a warning.
void WarnOfRecordedErrors(const MonitorSet& set, const std::string& location, const Monitor& monitor) {
  if (!hdf::H5LinkExists(set.inputFile, "/Sensors/" + monitor.caseId + "/Errors")) {
    return;
  }
  Warn(CheckRequirementsName(), set.outputFile, set.detailsFile, ERRORS_IN_FILE,
       "Errors were detected in the recording for the sensor located at " + location + " with case ID of " +
           monitor.caseId);
}

// The signal is enabled and stored with the rows of the common span and its
// number of columns.
std::optional<Failure> CheckSignal(const SignalCheck& signal, const Monitor& monitor, const std::string& location,
                                   arma::uword commonSamples) {
  const std::string where = Where(location, monitor);
  if (signal.enabled != nullptr && !(monitor.*signal.enabled)) {
    return Failure{NEEDED_SENSOR_MISSING, where + " does not have the " + signal.kind + " enabled."};
  }
  // A signal the unit has no record of fails the dimension query's validity check.
  static const H5::DataSet kNoDataSet;
  const auto sensor = monitor.sensors.find(signal.type);
  const H5::DataSet& dataSet = sensor != monitor.sensors.end() ? sensor->second.dataSet : kNoDataSet;
  const auto rows = static_cast<unsigned int>(hdf::GetNoSamples(dataSet));
  const auto columns = static_cast<unsigned int>(hdf::GetNoColumns(dataSet));
  const auto expected = static_cast<unsigned int>(monitor.lastSample - monitor.firstSample + 1);
  const bool fits = expected == commonSamples && static_cast<unsigned int>(monitor.firstSample) < rows &&
                    static_cast<unsigned int>(monitor.lastSample) < rows && columns == signal.columns;
  if (!fits) {
    return Failure{INVALID_FILE, where + " does not have the size of " + signal.kind + " data (" +
                                     NumberToString("%u", rows) + "," + NumberToString("%u", columns) + ") expected (" +
                                     NumberToString(">= %u", expected) + "," + (signal.columns == 4 ? "4)." : "3).")};
  }
  return std::nullopt;
}

// The unit has samples, and every required signal passes CheckSignal.
std::optional<Failure> CheckSignals(const Requirement& entry, const Monitor& monitor, const std::string& location,
                                    arma::uword commonSamples) {
  if (monitor.lastSample == monitor.firstSample - 1) {
    return Failure{INSUFFICIENT_RECORDING_DURATION, "Required sensor " + location + " has no samples."};
  }
  for (const SignalCheck& signal : kSignalChecks) {
    if (!(entry.*signal.wanted)) {
      continue;
    }
    if (std::optional<Failure> failure = CheckSignal(signal, monitor, location, commonSamples)) {
      return failure;
    }
  }
  return std::nullopt;
}

// The exact rate, or the range of rates, the entry asks for.
std::optional<Failure> CheckSampleRate(const Requirement& entry, const Monitor& monitor, const std::string& location) {
  const std::string where = Where(location, monitor);
  if (entry.exactSampleRate && std::abs(monitor.sampleRate - entry.sampleRate) > 0.001) {
    return Failure{INVALID_SAMPLE_RATE, where + " does not have the required sample rate (" +
                                            NumberToString("%4.1f", entry.sampleRate) + " Hz)."};
  }
  if (entry.sampleRateRange && (entry.minSampleRate > monitor.sampleRate || monitor.sampleRate > entry.maxSampleRate)) {
    return Failure{INVALID_SAMPLE_RATE, where + " sample rate is not in the required range (" +
                                            NumberToString("%4.1f", entry.minSampleRate) + "-" +
                                            NumberToString("%4.1f", entry.maxSampleRate) + " Hz)."};
  }
  return std::nullopt;
}

// The wireless group and mesh channel every radio-checked unit must share,
// taken when first needed.
struct RadioReference {
  std::optional<std::int32_t> group;
  std::optional<std::int32_t> meshChannel;
};

// The reference value of `field`: that of the unit of the first required
// entry, unless the value is negative or the entry has no unit; then the
// checked unit's own.
std::int32_t ReferenceValue(const MonitorSet& set, std::int32_t Monitor::*field, const Monitor& checked) {
  for (const Requirement& entry : set.requirements) {
    if (!entry.optional) {
      const auto found = set.monitors.find(entry.location);
      if (found != set.monitors.end() && found->second.*field >= 0) {
        return found->second.*field;
      }
      break;
    }
  }
  return checked.*field;
}

// Radio on and, except for a streaming unit, the same group and mesh channel
// as the reference.
std::optional<Failure> CheckRadio(const MonitorSet& set, const Requirement& entry, const Monitor& monitor,
                                  const std::string& location, RadioReference& radio) {
  if (!entry.radio) {
    return std::nullopt;
  }
  const std::string where = Where(location, monitor);
  if (!monitor.radioOn) {
    return Failure{UNSYNCHRONIZED_SENSORS, where + " has wireless turned off."};
  }
  if (!radio.group) {
    radio.group = ReferenceValue(set, &Monitor::wirelessGroup, monitor);
  }
  if (monitor.mode == 2) {
    if (!radio.meshChannel) {
      radio.meshChannel = ReferenceValue(set, &Monitor::meshChannel, monitor);
    }
    return std::nullopt;
  }
  if (monitor.wirelessGroup != *radio.group) {
    return Failure{UNSYNCHRONIZED_SENSORS, where + " group code is different from other sensors."};
  }
  if (!radio.meshChannel) {
    radio.meshChannel = ReferenceValue(set, &Monitor::meshChannel, monitor);
  }
  if (monitor.meshChannel != *radio.meshChannel) {
    return Failure{UNSYNCHRONIZED_SENSORS, where + " mesh channel is different from other sensors."};
  }
  return std::nullopt;
}

// A start time between the first units made and the year 2200.
void CheckStartTime(const MonitorSet& set, const Monitor& monitor, const std::string& location) {
  const std::string where = Where(location, monitor);
  const auto start = static_cast<double>(monitor.startTime);
  AssertCondition(start > kEarliestStart, CheckRequirementsName(), set.outputFile, set.detailsFile, INVALID_TIMESTAMPS,
                  where + " has a start time before the sensor was manufactured.");
  AssertCondition(start < kLatestStart, CheckRequirementsName(), set.outputFile, set.detailsFile, INVALID_TIMESTAMPS,
                  where + " has a start time later than the year 2200.");
}

}  // namespace

std::optional<RequirementFailure> FindSignalFailure(const Monitor& monitor, Location location, SensorType type,
                                                    arma::uword commonSamples) {
  for (const SignalCheck& signal : kSignalChecks) {
    if (signal.type == type) {
      return CheckSignal(signal, monitor, GetLocationString(location), commonSamples);
    }
  }
  Raise("qumo::monitors::FindSignalFailure", UNDEVELOPED_FUNCTIONALITY,
        "The " + GetSensorTypeString(type) + " is not a stored signal.");
}

// Each entry in order: a missing or failing optional unit is skipped, a
// required one raises the failure's code; a unit that passes every check is
// marked valid.
void MonitorSet::CheckRequirements(const std::vector<Requirement>& requirementsArg) {
  const std::string& functionName = CheckRequirementsName();
  QUMO_LOG_INFO << "Entering     " << functionName;
  requirements = requirementsArg;
  validLocations.clear();
  RadioReference radio;

  for (const Requirement& entry : requirements) {
    const std::string location = GetLocationString(entry.location);
    if (!IncludesMonitorLocation(entry.location)) {
      if (entry.optional) {
        continue;
      }
      Raise(functionName, outputFile, detailsFile, NEEDED_SENSOR_MISSING,
            "Required sensor location (" + location + ") is not part of the recording.");
    }
    validLocations.emplace(entry.location, false);
    const Monitor& monitor = monitors.at(entry.location);
    WarnOfRecordedErrors(*this, location, monitor);

    std::optional<Failure> failure = CheckSignals(entry, monitor, location, epochDays.n_elem);
    if (!failure) {
      failure = CheckSampleRate(entry, monitor, location);
    }
    if (!failure) {
      failure = CheckRadio(*this, entry, monitor, location, radio);
    }
    if (failure) {
      if (entry.optional) {
        continue;
      }
      Raise(functionName, outputFile, detailsFile, failure->code, failure->reason);
    }
    if (entry.startTimeCheck) {
      CheckStartTime(*this, monitor, location);
    }
    validLocations[entry.location] = true;
  }
}

}  // namespace qumo::monitors

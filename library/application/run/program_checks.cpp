#include "application/run/program_checks.h"

#include <H5Cpp.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <sstream>

#include "application/run/input_structure_check.h"
#include "application/run/run_files.h"
#include "foundation/file_utilities.h"
#include "foundation/label_map.h"
#include "foundation/log.h"
#include "foundation/logging.h"
#include "foundation/message.h"
#include "foundation/number_to_string.h"
#include "hdf/hdf_file.h"
#include "recording/monitor_set.h"

namespace qumo {
namespace {

// An input opened once, for reading, while it is checked and opened as an
// HDF5 file: the check and the run read this open file, never the name
// again, so that a file put at the name in between is neither checked nor
// read. O_NONBLOCK: a named pipe put there since the name was looked at
// must not hold the opening up (a regular file reads as without it).
struct HeldInput {
  HeldInput(const std::string& path, const std::string& functionName)
      : descriptor(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)) {
    if (descriptor < 0) {
      Raise(functionName, INVALID_FILE, "Could not open the input file '" + path + "': " + std::strerror(errno));
    }
    struct stat status {};
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
      close(descriptor);
      Raise(functionName, INVALID_FILE, "The input file '" + path + "' is not a regular file that can be read");
    }
  }
  ~HeldInput() { close(descriptor); }
  HeldInput(const HeldInput&) = delete;
  HeldInput& operator=(const HeldInput&) = delete;

  const int descriptor;
};

}  // namespace

void LogToConsoleUntilChecked(const std::string& logLevel, bool logFileNamed) {
  InitializeLogging("", logLevel);
  if (logFileNamed) {
    Logging::InitError();
  }
}

std::vector<std::shared_ptr<H5::H5File>> OpenInputRecordings(const std::vector<std::string>& inputs,
                                                             const std::string& functionName, bool checkInChild) {
  for (const std::string& input : inputs) {
    if (!FileExists(input)) {
      QUMO_LOG_ERROR << "No data file found at: " << input;
      Raise(functionName, INVALID_FILE,
            AnythingAt(input) ? "The input file '" + input + "' is not a regular file that can be read"
                              : "Could not find the input file: '" + input + "'");
    }
  }
  std::vector<std::shared_ptr<H5::H5File>> opened;
  for (const std::string& input : inputs) {
    const HeldInput held(input, functionName);
    if (checkInChild) {
      CheckInputStructureInChild(input, held.descriptor, functionName);
    }
    opened.push_back(hdf::H5OpenHeldFile(input, held.descriptor));
    const monitors::MonitorSet recording(opened.back(), nullptr, nullptr);
  }
  return opened;
}

void RefuseUnreadableFiles(const std::vector<std::string>& paths, const std::string& functionName) {
  for (const std::string& path : paths) {
    if (AnythingAt(path) && !FileExists(path)) {
      Raise(functionName, INVALID_FILE, "The file '" + path + "' is not a regular file that can be read");
    }
  }
}

std::shared_ptr<H5::H5File> OpenCalibrationRecording(const std::string& path, const std::string& functionName,
                                                     bool checkInChild) {
  if (!AnythingAt(path)) {
    return nullptr;
  }
  return OpenInputRecordings({path}, functionName, checkInChild).front();
}

std::shared_ptr<H5::H5File> CheckAndOpenInput(const std::string& input, const std::vector<std::string>& otherReads,
                                              const std::vector<WrittenPath>& written,
                                              const std::vector<std::string>& sensorLabels,
                                              const std::string& functionName, RunFiles& run, bool logAppended) {
  std::vector<std::string> read = {input};
  read.insert(read.end(), otherReads.begin(), otherReads.end());
  CheckWrittenPaths(written, read, functionName);
  // A log that cannot be opened would leave the run without the log it was
  // asked for. One appended to is opened right away and from then on
  // reached only through what was opened.
  for (const WrittenPath& file : written) {
    if (file.option == "-l" && logAppended) {
      run.OpenAppendedLog(file);
    } else if (file.option == "-l" && !file.path.empty()) {
      AssertWritable(file, functionName);
    }
  }
  LabelMap::Reset();
  LabelMap::ParseCommandLineParameters(sensorLabels);
  return OpenInputRecordings({input}, functionName, true).front();
}

void CheckTrialDelays(const std::shared_ptr<H5::H5File>& input, double startDelay, double endDelay,
                      const std::string& functionName) {
  const monitors::MonitorSet recording(input, nullptr, nullptr);
  const double duration = recording.GetDuration();
  const std::string start = "-s " + ShortestNumberText(startDelay) + " s";
  const std::string end = "-e " + ShortestNumberText(endDelay) + " s";
  const std::string length = " (" + NumberToString("%.3f", duration) + " s)";
  // The comparisons of MonitorSet::SetStartDelay (while the end delay is
  // still 0) and then SetEndDelay, written alike so that both accept the same
  // values; NaN fails each. The end alone is compared first only to name the
  // rule it breaks.
  AssertCondition(startDelay >= 0, functionName, INVALID_ARGUMENT, start + " is below 0.");
  AssertCondition(startDelay <= duration, functionName, INVALID_ARGUMENT,
                  start + " starts after the recording ends" + length + ".");
  AssertCondition(endDelay >= 0, functionName, INVALID_ARGUMENT, end + " is below 0.");
  AssertCondition(endDelay <= duration, functionName, INVALID_ARGUMENT,
                  end + " ends before the recording starts" + length + ".");
  AssertCondition(endDelay <= duration - startDelay, functionName, INVALID_ARGUMENT,
                  start + " and " + end + " together are longer than the recording" + length + ".");
}

void ReportOnStandardError(const std::string& headline, const Message& message) {
  std::cerr << StandardErrorReport(headline, message) << std::flush;
}

std::string StandardErrorReport(const std::string& headline, const Message& message) {
  std::ostringstream report;
  report << headline << "\n";
  if (!message.message.empty() || !message.specificMessage.empty()) {
    report << message.message << (message.specificMessage.empty() ? "" : " ") << message.specificMessage << "\n";
  }
  std::string action = message.recommendedAction;
  if (action.size() >= 2 && action.front() == '"' && action.back() == '"') {
    action = action.substr(1, action.size() - 2);
  }
  if (!action.empty()) {
    report << "Recommended action: " << action << "\n";
  }
  return report.str();
}

}  // namespace qumo

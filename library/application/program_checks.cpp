/*
 * Prepares a run before it writes anything: console logging, path checks, sensor labels, then the
 * opening of the inputs. Each step throws on refusal, so a later one can rely on those before it.
 */
#include "application/program_checks.h"

#include <H5Cpp.h>

#include <iostream>

#include "application/input_structure_check.h"
#include "foundation/file_utilities.h"
#include "foundation/label_map.h"
#include "foundation/log.h"
#include "foundation/logging.h"
#include "foundation/message.h"
#include "hdf/hdf_file.h"
#include "recording/monitor_set.h"

namespace qumo {

void LogToConsoleUntilChecked(const std::string& logLevel, bool logFileNamed) {
  InitializeLogging("", logLevel);
  if (logFileNamed) {
    Logging::InitError();
  }
}

std::vector<std::shared_ptr<H5::H5File>> OpenInputRecordings(const std::vector<std::string>& inputs,
                                                             const std::string& functionName, bool checkInChild) {
  // Existence is checked for the whole list before any file is opened: with two inputs and the
  // second missing, the first is never opened.
  for (const std::string& input : inputs) {
    if (!FileExists(input)) {
      QUMO_LOG_ERROR << "No data file found at: " << input;
      Raise(functionName, INVALID_FILE, "Could not find the input file: '" + input + "'");
    }
  }
  std::vector<std::shared_ptr<H5::H5File>> opened;
  for (const std::string& input : inputs) {
    // The structure check has to pass before this process opens the file itself.
    if (checkInChild) {
      CheckInputStructureInChild(input, functionName);
    }
    opened.push_back(hdf::H5OpenFile(input, H5F_ACC_RDONLY));
    // Built only for its constructor, which throws on a recording it refuses; the object is then
    // discarded.
    const monitors::MonitorSet recording(opened.back(), nullptr, nullptr);
  }
  return opened;
}

std::shared_ptr<H5::H5File> CheckAndOpenInput(const std::string& input, const std::vector<std::string>& otherReads,
                                              const std::vector<WrittenPath>& written,
                                              const std::vector<std::string>& sensorLabels,
                                              const std::string& functionName) {
  std::vector<std::string> read = {input};
  read.insert(read.end(), otherReads.begin(), otherReads.end());
  CheckWrittenPaths(written, read, functionName);
  // The label map is shared state, so mappings from an earlier call are cleared first, and the new
  // ones are in place before the recording model is built.
  LabelMap::Reset();
  LabelMap::ParseCommandLineParameters(sensorLabels);
  return OpenInputRecordings({input}, functionName, true).front();
}

void ReportOnStandardError(const std::string& headline, const Message& message) {
  std::cerr << headline << std::endl;
  if (!message.message.empty() || !message.specificMessage.empty()) {
    std::cerr << message.message << (message.specificMessage.empty() ? "" : " ") << message.specificMessage
              << std::endl;
  }
  std::string action = message.recommendedAction;
  // Strips one enclosing pair of quotes: a quoted Retry has 7 characters, and substr(1, 5) leaves
  // Retry. The size test keeps a lone quote, which is both front and back, from counting as a
  // pair. An empty quoted text becomes empty and prints no line.
  if (action.size() >= 2 && action.front() == '"' && action.back() == '"') {
    action = action.substr(1, action.size() - 2);
  }
  if (!action.empty()) {
    std::cerr << "Recommended action: " << action << std::endl;
  }
}

}  // namespace qumo

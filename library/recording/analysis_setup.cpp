/*
 * Prepares an analysis run, records its duration and reads key=value settings as independent
 * helpers. InitializeAnalysis sets up logging before its first log line and checks the input
 * before it replaces the shared label map, so a refused run leaves the old labels in place.
 * ParseConfig keeps values as text, and ConfigNumber converts one only when it is asked for.
 */
#include "recording/analysis_setup.h"

#include <boost/algorithm/string/trim.hpp>
#include <cstdlib>
#include <fstream>

#include "foundation/file_utilities.h"
#include "foundation/label_map.h"
#include "foundation/log.h"
#include "foundation/logging.h"
#include "hdf/hdf_datasets.h"
#include "recording/monitor_set.h"

namespace qumo {

int InitializeAnalysis(std::shared_ptr<H5::H5File> inputFile, std::shared_ptr<H5::H5File> /*outputFile*/,
                       const std::string& logFilePath, const std::string& logLevel,
                       std::vector<std::string> sensorLabelMappings) {
  static const std::string kFunctionName =
      "qumo::InitializeAnalysis(const std::shared_ptr<H5::H5File> inputFile, const std::shared_ptr<H5::H5File> "
      "outputFile, const std::string &logFilePath, const std::string &logLevel, std::vector<std::string> "
      "sensorLabelMappings)";
  InitializeLogging(logFilePath, logLevel);
  QUMO_LOG_INFO << "Entering " << kFunctionName;
  QUMO_LOG_WARNING << "Log Level = " << logLevel;
  if (!inputFile) {
    QUMO_LOG_ERROR << "No input file";
    return 1;
  }
  QUMO_LOG_DEBUG << "Parsing command line parameters";
  // The label map is shared by the whole process, so it is cleared first; mappings from an earlier
  // run would otherwise mix with the new ones.
  LabelMap::Reset();
  LabelMap::ParseCommandLineParameters(sensorLabelMappings);
  QUMO_LOG_INFO << "Analysis initialization complete";
  QUMO_LOG_INFO << "Leaving " << kFunctionName;
  return 0;
}

int WriteDuration(monitors::MonitorSet& monitorSet) {
  static const std::string kFunctionName = "qumo::WriteDuration(qumo::monitors::MonitorSet &monitorSet)";
  QUMO_LOG_INFO << "Entering " << kFunctionName;
  // A missing output file is no error: the caller gets 0, just as after a write.
  if (!monitorSet.outputFile) {
    QUMO_LOG_INFO << "No output file specified to write recording duration.";
    return 0;
  }
  // A segment of 60 with delays of 2 and 3 gives 55; delays that add up to more than 60 give a
  // negative value, which the next step turns into 0.
  const double duration = monitorSet.GetDuration() - monitorSet.startDelay - monitorSet.endDelay;
  // A NaN duration is written as NaN, a negative one as 0.
  const double written = duration <= 0 ? 0.0 : duration;
  hdf::WriteH5DataSet(monitorSet.outputFile, "/Measures/Duration", arma::vec{written});
  QUMO_LOG_INFO << "Leaving  " << kFunctionName;
  return 0;
}

std::map<std::string, std::string> ParseConfig(const std::string& filePath) {
  std::map<std::string, std::string> parameters;
  if (filePath.empty()) {
    return parameters;
  }
  // Only a regular file is opened: a named pipe or device would block.
  std::ifstream file;
  if (FileExists(filePath)) {
    file.open(filePath);
  }
  if (!file.is_open()) {
    QUMO_LOG_ERROR << "Couldn't open configuration file: " << filePath;
    return parameters;
  }
  std::string line;
  while (std::getline(file, line)) {
    // Trimming before the test lets an indented "#" still start a comment, and removes the
    // carriage return that Windows line ends leave behind.
    boost::algorithm::trim(line);
    if (line.empty() || line.front() == '#') {
      continue;
    }
    // Only the first "=" separates, so "a=b=c" gives key "a" and value "b=c". Lines without one
    // are skipped silently.
    const auto equals = line.find('=');
    if (equals == std::string::npos) {
      continue;
    }
    std::string key = line.substr(0, equals);
    std::string value = line.substr(equals + 1);
    QUMO_LOG_DEBUG << "Read parameter " << key << " with value " << value;
    // The line's own trim did not reach the blanks around "=", so "rate = 5" needs this second one
    // to be found under "rate".
    boost::algorithm::trim(key);
    boost::algorithm::trim(value);
    parameters[key] = value;
  }
  return parameters;
}

double ConfigNumber(const std::map<std::string, std::string>& values, const std::string& key, double fallback) {
  const auto found = values.find(key);
  // The fallback serves absent keys only: a line "rate=" stores an empty text, which reads as 0.
  return found == values.end() ? fallback : std::strtod(found->second.c_str(), nullptr);
}

}  // namespace qumo

// What the analysis code does around its real work: preparing a run (logging
// and sensor labels), recording the analysed duration, and reading key=value
// configuration files.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace H5 {
class H5File;
}

namespace qumo {

namespace monitors {
class MonitorSet;
}

// Configures logging and resets the sensor label map with the -S mappings.
// Returns 1 when there is no input file (the label map is then untouched).
int InitializeAnalysis(std::shared_ptr<H5::H5File> inputFile, std::shared_ptr<H5::H5File> outputFile,
                       const std::string& logFilePath, const std::string& logLevel,
                       std::vector<std::string> sensorLabelMappings);

// Writes the current segment's duration less the trial's delays (never
// negative) to "/Measures/Duration" of the output file. Returns 0.
int WriteDuration(monitors::MonitorSet& monitorSet);

// Key=value lines of a text file, trimmed; "#" starts a comment line and the
// last occurrence of a key wins. A missing or unreadable file gives an empty map.
std::map<std::string, std::string> ParseConfig(const std::string& filePath);

// The number at `key` of ParseConfig's `values`, read as std::strtod reads
// it (a word is 0, a number followed by text is the number); `fallback` when
// the key is absent.
double ConfigNumber(const std::map<std::string, std::string>& values, const std::string& key, double fallback);

}  // namespace qumo

// Helpers shared by the writers of the developer tables of the metric
// definitions: the walk over every metric code, opening and closing a table
// file so that a file that cannot be written is reported rather than silently
// left empty, and the cell formats of the definition fields.
#pragma once

#include <fstream>
#include <functional>
#include <string>

#include "metrics/metric.h"

namespace qumo {

// Calls `visit` with the metric of each code 1 to 443 at location 0, one
// metric at a time.
void ForEachMetricCode(const std::function<void(Metric&)>& visit);

// Runs a file writer between its entering and leaving log lines; when no
// file name was given `write` is skipped after a debug line, so nothing is
// written.
void RunFileWriter(const std::string& functionName, const std::string& filePath, const std::function<void()>& write);

// Opens the file for writing, replacing any existing one. Throws INVALID_FILE
// with `functionName` as origination when it cannot be opened.
std::ofstream OpenTextFile(const std::string& filePath, const std::string& functionName);
// Closes the file. Throws INVALID_FILE when any write or the close failed.
void CloseTextFile(std::ofstream& file, const std::string& filePath, const std::string& functionName);

// A limit or tolerance in printf's "%f" form ("nan" for NaN).
std::string FixedText(double value);
// "Yes" or "No".
std::string YesNoText(bool value);

}  // namespace qumo

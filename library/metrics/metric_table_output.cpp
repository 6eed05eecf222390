/*
 * Supplies the frame around a table writer: the walk over the codes, the log scope, and a file
 * whose opening and closing are both checked.
 */
#include "metrics/metric_table_output.h"

#include <cerrno>
#include <cstring>

#include "foundation/log.h"
#include "foundation/message.h"
#include "foundation/number_to_string.h"
#include "foundation/scoped_log.h"

namespace qumo {

void ForEachMetricCode(const std::function<void(Metric&)>& visit) {
  // Starts after code 0, which GetCodeFromIdentifier returns for an unknown identifier, and stops
  // before kCodeEnd.
  for (int number = GetMetricCodeInteger(Metric::Code(0)) + 1;
       number < GetMetricCodeInteger(Metric::Code(Metric::kCodeEnd)); ++number) {
    // Made anew for each code, so changes by `visit` do not carry over, and its reference ends
    // with the call.
    Metric metric(Metric::Code(number), Metric::Location(0));
    visit(metric);
  }
}

void RunFileWriter(const std::string& functionName, const std::string& filePath, const std::function<void()>& write) {
  const ScopedLog log(functionName, ScopedLog::kOneBlank);
  if (filePath.empty()) {
    QUMO_LOG_DEBUG << "Called with empty file name";
  } else {
    write();
  }
}

std::ofstream OpenTextFile(const std::string& filePath, const std::string& functionName) {
  // Binary mode keeps "\n" as written on Windows too.
  std::ofstream file(filePath, std::ios::out | std::ios::trunc | std::ios::binary);
  AssertCondition(file.is_open(), functionName, INVALID_FILE,
                  "Was unable to open the text file '" + filePath + "' for writing: " + std::strerror(errno) + ".");
  return file;
}

void CloseTextFile(std::ofstream& file, const std::string& filePath, const std::string& functionName) {
  // Closing flushes the buffer, so the test must follow it; a failure of an earlier write is still
  // set then.
  file.close();
  AssertCondition(!file.fail(), functionName, INVALID_FILE,
                  "Was unable to write the text file '" + filePath + "': " + std::strerror(errno) + ".");
}

std::string FixedText(double value) { return NumberToString<double>("%f", value); }

std::string YesNoText(bool value) { return value ? "Yes" : "No"; }

}  // namespace qumo

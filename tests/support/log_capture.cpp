/*
 * Points the logger at a file in a temporary directory and answers questions about its contents.
 * Each query reads the whole file again, so it sees lines written since the last one.
 */
#include "support/log_capture.h"

#include <filesystem>

#include "foundation/logging.h"
#include "support/whole_file.h"

namespace qumo::testing {

LogCapture::LogCapture(int level) : file_(directory_.File("test.log")) { qumo::Logging::Init(level, file_); }

LogCapture::~LogCapture() { qumo::Logging::InitError(); }

std::string LogCapture::Text() const {
  // The logger creates its file with the first line.
  return std::filesystem::exists(file_) ? ReadWholeFile(file_) : std::string();
}

bool LogCapture::Contains(const std::string& text) const { return Text().find(text) != std::string::npos; }

int LogCapture::Count(const std::string& text) const {
  const std::string all = Text();
  int count = 0;
  // Continues behind each match, so overlaps are not counted: "aa" occurs twice in "aaaa".
  for (auto at = all.find(text); at != std::string::npos; at = all.find(text, at + text.size())) {
    ++count;
  }
  return count;
}

}  // namespace qumo::testing

#include "support/log_capture.h"

#include <fstream>
#include <sstream>

#include "foundation/logging.h"

namespace qumo::testing {

LogCapture::LogCapture(int level) : file_(directory_.File("test.log")) { qumo::Logging::Init(level, file_); }

LogCapture::~LogCapture() { qumo::Logging::InitError(); }

std::string LogCapture::Text() const {
  std::ifstream in(file_);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool LogCapture::Contains(const std::string& text) const { return Text().find(text) != std::string::npos; }

int LogCapture::Count(const std::string& text) const {
  const std::string all = Text();
  int count = 0;
  for (auto at = all.find(text); at != std::string::npos; at = all.find(text, at + text.size())) {
    ++count;
  }
  return count;
}

}  // namespace qumo::testing

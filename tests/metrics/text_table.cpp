#include "text_table.h"

namespace qumo::testing {

namespace {

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string::size_type start = 0;
  for (auto at = text.find(separator); at != std::string::npos; at = text.find(separator, start)) {
    parts.push_back(text.substr(start, at - start));
    start = at + 1;
  }
  parts.push_back(text.substr(start));
  return parts;
}

}  // namespace

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines = Split(text, '\n');
  // The final line feed ends the last line rather than starting another.
  lines.pop_back();
  return lines;
}

std::vector<std::string> SplitCells(const std::string& line) { return Split(line, '\t'); }

}  // namespace qumo::testing

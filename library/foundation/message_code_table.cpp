// The embedded message code table: user text and recommended action of every
// code, plus columns kept for the table's other consumers.
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "foundation/log.h"
#include "foundation/memory_exhaustion.h"
#include "foundation/message.h"
#include "foundation/resources.h"

namespace qumo {
namespace {

using Row = std::map<std::string, std::string>;
using Table = std::map<std::string, Row>;

// An empty cell is kept, so "A\t\tB" gives "A", "" and "B", and columns stay aligned with the
// titles. An empty line gives one empty cell; the result is therefore never empty, which
// ParseTable relies on when it reads cells[0].
std::vector<std::string> SplitAtTabs(const std::string& line) {
  std::vector<std::string> cells;
  std::string::size_type start = 0;
  while (true) {
    const auto tab = line.find('\t', start);
    cells.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) {
      return cells;
    }
    start = tab + 1;
  }
}

// std::getline removes only the line feed, so a table saved with CRLF line ends leaves a carriage
// return on the last cell of a line. Left on a title, it would make that column impossible to find
// by name.
void RemoveTrailingCarriageReturn(std::string& cell) {
  if (!cell.empty() && cell.back() == '\r') {
    cell.pop_back();
  }
}

Table ParseTable(const std::string& functionName) {
  std::istringstream lines{std::string(resources::Get("message_code_table.tsv"))};
  std::string line;
  std::getline(lines, line);
  ThrowIfStreamWentBad(lines);
  std::vector<std::string> titles = SplitAtTabs(line);
  for (auto& title : titles) {
    RemoveTrailingCarriageReturn(title);
  }
  // Cells are stored under their title, so a renamed column would otherwise show up only as empty
  // texts; here it stops the parse.
  for (const char* required : {"Code", "Notes", "Source", "Recipient", "Message", "Recommended Action"}) {
    bool present = false;
    for (const auto& title : titles) {
      present = present || title == required;
    }
    AssertCondition(present, functionName, INVALID_OBJECT, "");
  }

  Table table;
  while (std::getline(lines, line)) {
    std::vector<std::string> cells = SplitAtTabs(line);
    for (auto& cell : cells) {
      RemoveTrailingCarriageReturn(cell);
    }
    Row row;
    // The first column is the row's key and is taken by position, so the loop starts at 1. It ends
    // at the shorter of the two lists: a line of 4 cells under 6 titles fills columns 1 to 3, and
    // cells beyond the last title are dropped.
    for (std::size_t k = 1; k < cells.size() && k < titles.size(); ++k) {
      row[titles[k]] = cells[k];
    }
    // A later line with the same first cell replaces the earlier row.
    table[cells[0]] = row;
  }
  // Cut short where memory ran out, the table would stay so for the process.
  ThrowIfStreamWentBad(lines);
  return table;
}

}  // namespace

void Message::ReadPropertiesFromRegistry() {
  static const std::string kFunctionName = "qumo::Message::ReadPropertiesFromRegistry()";
  QUMO_LOG_INFO << "Entering " << kFunctionName;

  // Parsed once, on the first message of the process, whichever thread raises it.
  static const Table table = ParseTable(kFunctionName);

  const auto found = table.find(name);
  if (found != table.end()) {
    // A line shorter than the title row has no entry for its last columns; such a text reads as
    // empty instead of failing the lookup.
    const auto cell = [&row = found->second](const std::string& title) {
      const auto held = row.find(title);
      return held == row.end() ? std::string() : held->second;
    };
    message = cell("Message");
    recommendedAction = cell("Recommended Action");
    QUMO_LOG_INFO << "Leaving  " << kFunctionName;
    return;
  }

  Raise(kFunctionName, INVALID_OBJECT,
        "This function was probably called with a message name (" + name + ") that is not in the message CSV file.");
}

void WriteCodeTable(std::string filePath) {
  static const std::string kFunctionName = "qumo::WriteCodeTable(std::string filePath)";
  QUMO_LOG_INFO << "Entering  " << kFunctionName;
  if (filePath.empty()) {
    QUMO_LOG_DEBUG << "Called with empty file name";
    QUMO_LOG_INFO << "Leaving  " << kFunctionName;
    return;
  }

  std::ofstream file(filePath, std::ios::out | std::ios::trunc | std::ios::binary);
  AssertCondition(file.is_open(), kFunctionName, INVALID_ARGUMENT,
                  "Could not open the code table file " + filePath + " for writing: " + std::strerror(errno) + ".");
  file << "Code\tDeveloper Message\tGeneric Message\n";
  // The end code is excluded. Casting each integer back to a code requires the codes between the
  // two limits to be numbered without gaps.
  for (int value = GetMessageInteger(WRONG_SENSOR_LOCATION); value < GetMessageInteger(MESSAGE_CODE_END); ++value) {
    const Message entry(static_cast<MessageCode>(value));
    file << entry.name << '\t' << entry.developerMessage << '\t' << entry.genericMessage << "\t\n";
  }
  // Closing flushes the buffer, so a full disk may show only here. The stream's failure state also
  // persists from earlier writes, so the one test after closing covers them too.
  file.close();
  AssertCondition(!file.fail(), kFunctionName, INVALID_ARGUMENT,
                  "Could not write the code table file " + filePath + ": " + std::strerror(errno) + ".");
  QUMO_LOG_INFO << "Leaving  " << kFunctionName;
}

}  // namespace qumo

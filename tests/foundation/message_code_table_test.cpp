/*
 * Checks the tab-separated table that WriteCodeTable writes by reading it back line by line, then
 * the two special paths: an empty one, which leaves the folder as it was, and one that cannot be
 * opened, which throws a Message.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "foundation/file_utilities.h"
#include "foundation/message.h"
#include "support/temp_directory.h"

namespace qumo {
namespace {

// Splits at line feeds only, so a carriage return before one stays in the returned line, where the
// CRLF check can find it.
std::vector<std::string> ReadLines(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(file, line)) {
    lines.push_back(line);
  }
  return lines;
}

TEST(WriteCodeTableTest, WritesHeaderAndOneLinePerCode) {
  testing::TempDirectory folder;
  const std::string path = folder.File("codes.tsv");
  WriteCodeTable(path);
  const auto lines = ReadLines(path);
  // One header and 54 codes; stopping here on a mismatch keeps the indexes below, up to 54, in
  // range.
  ASSERT_EQ(lines.size(), 55u);
  EXPECT_EQ(lines[0], "Code\tDeveloper Message\tGeneric Message");
  EXPECT_EQ(lines[2],
            "ERRORS_IN_FILE\tErrors Detected in Recording\tErrors were detected for one of the sensors in the "
            "recording.\t");
  EXPECT_EQ(lines[38],
            "INVALID_OBJECT\tDetected Object with Invalid Properties \tOne or more of the properties of the object "
            "were invalid.\t");
  EXPECT_EQ(lines[47],
            "STD_RUNTIME_EXCEPTION_CAUGHT\tCaught a Standard Library Exception\tA runtime error from the C++ "
            "standard library was caught.\t");
  // Searching backwards from position 0 can match only at the start, so this tests the prefix
  // alone.
  EXPECT_EQ(lines[54].rfind("INCOMPLETE_TRANSITION\t", 0), 0u);
  // Line feeds only: the written table is not the embedded CRLF table.
  for (const auto& line : lines) {
    EXPECT_EQ(line.find('\r'), std::string::npos);
  }
}

TEST(WriteCodeTableTest, EmptyPathWritesNothing) {
  testing::TempDirectory folder;
  EXPECT_NO_THROW(WriteCodeTable(""));
  // The listing of a folder with nothing written to it has two entries.
  EXPECT_TRUE(ListDirectoryContents(folder.path()).size() == 2u);
}

TEST(WriteCodeTableTest, UnwritablePathIsAnError) {
  testing::TempDirectory folder;
  try {
    // The folder "missing" is never created, so the file cannot be opened.
    WriteCodeTable(folder.File("missing/codes.tsv"));
    FAIL() << "no exception";
  } catch (const Message& thrown) {
    EXPECT_EQ(thrown.code, INVALID_ARGUMENT);
    EXPECT_EQ(thrown.origination, "qumo::WriteCodeTable(std::string filePath)");
  }
}

}  // namespace
}  // namespace qumo

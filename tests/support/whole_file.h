// Reading a file back whole, for tests that compare what a writer produced.
#pragma once

#include <string>

namespace qumo::testing {

// The file's bytes, unchanged. Throws std::runtime_error naming the path when
// the file cannot be opened, so that two unreadable files never compare equal.
std::string ReadWholeFile(const std::string& path);

}  // namespace qumo::testing

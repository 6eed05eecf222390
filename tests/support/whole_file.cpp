#include "support/whole_file.h"

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace qumo::testing {

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  // In blocks, into room made once: read a character at a time, the bundled
  // walk took milliseconds, and the tests that snapshot folders read it back
  // thousands of times.
  std::string bytes;
  std::error_code unknownSize;
  const std::uintmax_t size = std::filesystem::file_size(path, unknownSize);
  if (!unknownSize) {
    bytes.reserve(static_cast<std::size_t>(size));
  }
  char block[1 << 16];
  while (in.read(block, sizeof block) || in.gcount() > 0) {
    bytes.append(block, static_cast<std::size_t>(in.gcount()));
  }
  return bytes;
}

}  // namespace qumo::testing

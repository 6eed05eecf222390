#include "support/whole_file.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace qumo::testing {

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace qumo::testing

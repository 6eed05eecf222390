// The one reader of the tests' reference files, which the scripts beside them
// write through tests/numeric/reference/reference_io.py: one line per matrix,
// "name rows cols" followed by the values row by row. A missing file or name,
// or a short matrix, fails the test that asks.
#pragma once

#include <gtest/gtest.h>

#include <armadillo>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace qumo::testing {

class ReferenceMatrices {
 public:
  // `path` is relative to the tests folder, e.g. "numeric/reference/fir.txt".
  explicit ReferenceMatrices(const std::string& path) {
    std::ifstream file(std::string(QUMO_TEST_SOURCE_DIR) + "/" + path);
    EXPECT_TRUE(file.good()) << "reference file " << path << " missing";
    std::string line;
    while (std::getline(file, line)) {
      std::istringstream fields(line);
      std::string name;
      arma::uword rows = 0;
      arma::uword cols = 0;
      if (!(fields >> name >> rows >> cols)) {
        continue;
      }
      arma::mat m(rows, cols);
      // strtod, unlike the stream, reads the "nan" and "inf" Python writes.
      std::string value;
      for (arma::uword r = 0; r < rows; ++r) {
        for (arma::uword c = 0; c < cols; ++c) {
          fields >> value;
          m(r, c) = std::strtod(value.c_str(), nullptr);
        }
      }
      EXPECT_FALSE(fields.fail()) << "reference matrix " << name << " is short";
      matrices_[name] = m;
    }
  }

  bool Contains(const std::string& name) const { return matrices_.count(name) > 0; }

  const arma::mat& operator[](const std::string& name) const {
    const auto found = matrices_.find(name);
    if (found == matrices_.end()) {
      ADD_FAILURE() << "reference matrix " << name << " missing";
      return empty_;
    }
    return found->second;
  }

 private:
  std::map<std::string, arma::mat> matrices_;
  arma::mat empty_;
};

}  // namespace qumo::testing

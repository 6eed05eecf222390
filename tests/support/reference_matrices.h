// Reference matrices written by the generator scripts in
// tests/numeric/reference/: one line per matrix, "name rows cols" followed by
// the values row by row. A missing file or name fails the test that asks.
// Also the comparisons the tests make against them.
#pragma once

#include <gtest/gtest.h>

#include <armadillo>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace qumo::testing {

class ReferenceMatrices {
 public:
  explicit ReferenceMatrices(const std::string& fileName) {
    std::ifstream file(std::string(QUMO_TEST_SOURCE_DIR) + "/numeric/reference/" + fileName);
    EXPECT_TRUE(file.good()) << "reference file " << fileName << " missing";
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
      for (arma::uword r = 0; r < rows; ++r) {
        for (arma::uword c = 0; c < cols; ++c) {
          fields >> m(r, c);
        }
      }
      EXPECT_FALSE(fields.fail()) << "reference matrix " << name << " is short";
      matrices_[name] = m;
    }
  }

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

// Equal size and every element within `tolerance`; both are printed on
// failure.
inline void ExpectNear(const arma::mat& actual, const arma::mat& expected, double tolerance = 1e-12) {
  ASSERT_EQ(arma::size(actual), arma::size(expected));
  EXPECT_TRUE(arma::approx_equal(actual, expected, "absdiff", tolerance)) << "actual\n"
                                                                           << actual << "expected\n"
                                                                           << expected;
}

// Quaternion series row by row, q and -q being the same orientation.
inline void ExpectSameOrientations(const arma::mat& actual, const arma::mat& expected, double tolerance = 1e-12) {
  ASSERT_EQ(arma::size(actual), arma::size(expected));
  for (arma::uword i = 0; i < actual.n_rows; ++i) {
    const double sign = arma::dot(actual.row(i), expected.row(i)) < 0.0 ? -1.0 : 1.0;
    ExpectNear(sign * actual.row(i), expected.row(i), tolerance);
  }
}

}  // namespace qumo::testing

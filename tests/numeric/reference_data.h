// Named reference vectors written by the scripts in reference/: one vector
// per line, its name followed by its values. Each file is read once per test
// program.
#pragma once

#include <gtest/gtest.h>

#include <armadillo>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

inline std::map<std::string, arma::vec> LoadReferenceVectors(const std::string& fileName) {
  std::map<std::string, arma::vec> vectors;
  std::ifstream in(std::string(QUMO_TEST_SOURCE_DIR) + "/numeric/reference/" + fileName);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string name;
    if (!(fields >> name)) continue;
    std::vector<double> values;
    std::string value;
    while (fields >> value) values.push_back(std::stod(value));
    vectors[name] = arma::vec(values);
  }
  return vectors;
}

// The vector `name` of reference file `fileName`; a missing one fails the test
// and gives an empty vector.
inline const arma::vec& ReferenceVector(const std::string& fileName, const std::string& name) {
  static std::map<std::string, std::map<std::string, arma::vec>> files;
  auto file = files.find(fileName);
  if (file == files.end()) file = files.emplace(fileName, LoadReferenceVectors(fileName)).first;
  static const arma::vec missing;
  const auto found = file->second.find(name);
  if (found == file->second.end()) {
    ADD_FAILURE() << "no reference vector " << name << " in " << fileName;
    return missing;
  }
  return found->second;
}

// Same length, NaN exactly where the reference has NaN, and no other element
// further than `tolerance` from the reference. (Armadillo's max() passes over
// NaN, so a largest difference alone would let missing values through.)
inline void ExpectVectorNear(const arma::vec& actual, const arma::vec& expected, double tolerance) {
  ASSERT_EQ(actual.n_elem, expected.n_elem);
  for (arma::uword i = 0; i < actual.n_elem; ++i) {
    const double a = actual[i];
    const double e = expected[i];
    if (std::isnan(a) != std::isnan(e) || (!std::isnan(e) && a != e && !(std::abs(a - e) <= tolerance))) {
      ADD_FAILURE() << "element " << i << " is " << a << ", expected " << e << " within " << tolerance;
      return;
    }
  }
}

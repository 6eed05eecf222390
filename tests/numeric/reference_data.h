// Named reference vectors written by the scripts in reference/: one vector
// per line, its name followed by its values.
#pragma once

#include <armadillo>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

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

// Writes the prepared input of the range-anchor pose tracker: one sensor
// group with calibrated accelerometer and gyroscope, the ranges to K anchors
// (negative: no range) and the anchor locations, through the HDF5 library
// directly.
#pragma once

#include <armadillo>
#include <string>

namespace qumo::testing {

struct PoseTrackerInput {
  std::string group = "/SI-000001";
  arma::mat accelerometer;  // N x 3, m/s2
  arma::mat gyroscope;      // N x 3, rad/s
  arma::mat ranges;         // N x K, m
  arma::mat anchors;        // 3 x K, m
  // Leave a data set out.
  bool writeRanges = true;
};

// Creates (or replaces) the file.
void WritePoseTrackerInput(const std::string& path, const PoseTrackerInput& input);

}  // namespace qumo::testing

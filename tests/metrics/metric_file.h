// Fixtures of the metric writer tests: a metric with consistent series built
// from values and flags, and existence checks on the files they write (into a
// support/scratch_file.h ScratchFile, included here for them).
#pragma once

#include <H5Cpp.h>

#include <armadillo>
#include <initializer_list>
#include <string>
#include <vector>

#include "metrics/metric.h"
#include "support/scratch_file.h"

namespace qumo::testing {

// A code-0 metric named `name` in group "Gait" holding `values` and `flags`;
// times run 10, 11, ... seconds down every column, epoch days alike.
Metric MakeMetric(const std::string& name, const arma::mat& values, const arma::umat& flags);
// The same with all flags 0.
Metric MakeMetric(const std::string& name, const arma::mat& values);

// One-column matrices (brace lists of single elements are ambiguous).
arma::mat Column(std::initializer_list<double> values);
arma::umat FlagColumn(std::initializer_list<arma::uword> flags);

// The elements in the order a file holds them, one matrix row after another.
std::vector<double> RowMajor(const arma::mat& m);

// Whether an object exists at the absolute path (every level is tested).
bool ObjectExists(const H5::H5File& file, const std::string& path);
bool HasAttribute(const H5::H5File& file, const std::string& objectPath, const std::string& name);

}  // namespace qumo::testing

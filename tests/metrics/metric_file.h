// Fixtures of the metric writer tests: a metric with consistent series built
// from values and flags, and a scratch HDF5 file that is written through the
// library and read back independently of it.
#pragma once

#include <H5Cpp.h>

#include <armadillo>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "metrics/metric.h"
#include "support/temp_directory.h"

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

// Equal element by element, NaN matching NaN.
void ExpectSameValues(const std::vector<double>& expected, const std::vector<double>& actual,
                      const std::string& what);

class ScratchFile {
 public:
  ScratchFile();
  // The open file, for the writers.
  std::shared_ptr<H5::H5File> handle() const { return handle_; }
  // Closes the writers' handle and opens the file read-only.
  H5::H5File Reopen();

 private:
  TempDirectory directory_;
  std::string path_;
  std::shared_ptr<H5::H5File> handle_;
};

// Whether an object exists at the absolute path (every level is tested).
bool ObjectExists(const H5::H5File& file, const std::string& path);
bool HasAttribute(const H5::H5File& file, const std::string& objectPath, const std::string& name);

}  // namespace qumo::testing

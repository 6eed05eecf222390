// Readers of numeric data sets: sizes, a range of rows as a double matrix, a
// range of elements as a double column, and the repair of not-a-number samples
// in sensor matrices. Row ranges are zero-based and inclusive; a negative start
// means the first row and a negative end the last. Every stored numeric type is
// read as double. Ranges outside the data set and data sets of the wrong shape
// or of elements that are not numbers are refused with coded messages, and so
// are declared sizes the stored data cannot have or the machine's memory
// cannot hold, before anything is allocated for them; a failure of the HDF5
// library itself (a damaged chunk, a filter this build lacks) becomes
// H5_EXCEPTION_CAUGHT naming the data set. Memory exhaustion, also the HDF5
// library's own, leaves as std::bad_alloc.
#pragma once

#include <armadillo>
#include <memory>
#include <string>

namespace H5 {
class DataSet;
class H5File;
}  // namespace H5

namespace qumo::hdf {

// Refuses with INVALID_FILE from `functionName`, naming the data set, one whose
// elements live outside its file (a virtual data set, or one stored in
// external files): a recording holds all its data itself. Every reader below
// makes this check before it asks the library for sizes or elements.
void CheckStoredInFile(const H5::DataSet& dataSet, const std::string& functionName);

// First dimension of the data set.
int GetNoSamples(const H5::DataSet& dataSet);
// Second dimension of the data set, 0 for a one-dimensional one.
int GetNoColumns(const H5::DataSet& dataSet);
// Both, like the readers, refuse with INVALID_FILE naming the data set a
// declared size that cannot be true: beyond what an int counts, or more
// elements than a contiguous data set's storage holds (damaged dimensions).

// Rows startIndex..endIndex of a one- (n x 1) or two-dimensional data set,
// repaired with ReplaceNaNs; the NaN reports go to `file` (may be empty).
arma::mat ReadH5Matrix(const H5::DataSet& dataSet, int startIndex, int endIndex, std::shared_ptr<H5::H5File> file);
// The same for the data set at `location`; NaN reports are only logged. An
// empty handle gives an empty matrix, a missing data set INVALID_FILE.
arma::mat ReadH5Matrix(std::shared_ptr<H5::H5File> h5File, const std::string& location, int startIndex, int endIndex);

// Elements startIndex..endIndex of a data set with at most one dimension longer
// than 1 (n, n x 1, 1 x n, ...), read along that dimension. No NaN repair.
arma::vec ReadH5Vector(const H5::DataSet& dataSet, int startIndex, int endIndex);
arma::vec ReadH5Vector(std::shared_ptr<H5::H5File> h5File, const std::string& location, int startIndex, int endIndex);
// The same into `into`, whose memory serves again when it is large enough: a
// long data set read block by block through one buffer.
void ReadH5Vector(const H5::DataSet& dataSet, int startIndex, int endIndex, arma::vec& into);
// The elements ReadH5Vector(dataSet, 0, -1) reads, refused as it refuses them.
arma::uword GetNoElements(const H5::DataSet& dataSet);

// Fills each column's leading NaNs with its first valid value and every later
// NaN with the value above it; a column that is NaN throughout stays so. Each
// such column is a NANS_IN_SENSOR_DATA warning with its number of NaNs; the
// NaNs replaced are one report, counting them and those of them that followed
// another NaN. Logged and written to `file`, never thrown.
void ReplaceNaNs(arma::mat& data, std::shared_ptr<H5::H5File> file);

}  // namespace qumo::hdf

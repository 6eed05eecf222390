#include "hdf/hdf_datasets.h"

#include <cstdint>

#include "foundation/log.h"
#include "hdf/hdf_file.h"
#include "hdf/hdf_internal.h"

namespace qumo::hdf {

static_assert(sizeof(arma::uword) == 8 && sizeof(arma::sword) == 8,
              "integer vectors and matrices are stored as 64-bit integers");

namespace {

// Replaces whatever is at `location` by a new data set of `dims` and writes
// `values` (already in row-major order) when the data set is not empty.
void WriteWhole(const std::shared_ptr<H5::H5File>& h5File, const std::string& location,
                const std::vector<hsize_t>& dims, const void* values, const H5::PredType& fileType,
                const H5::PredType& memoryType) {
  H5CreatePath(h5File, location);
  std::string parent, name;
  internal::SplitPath(location, parent, name);
  H5::DataSpace space(static_cast<int>(dims.size()), dims.data());
  if (H5LinkExists(h5File, parent, name)) {
    h5File->unlink(location);
  }
  H5::DataSet dataSet = h5File->createDataSet(location, fileType, space);
  hsize_t elements = 1;
  for (hsize_t d : dims) {
    elements *= d;
  }
  if (elements > 0) {
    dataSet.write(values, memoryType);
  }
}

template <typename Element>
void WriteColumn(const std::shared_ptr<H5::H5File>& h5File, const std::string& location, const arma::Col<Element>& data,
                 const H5::PredType& fileType, const H5::PredType& memoryType) {
  if (!internal::IsOpen(h5File)) {
    return;
  }
  WriteWhole(h5File, location, {data.n_elem}, data.memptr(), fileType, memoryType);
}

template <typename Element>
void WriteMatrix(const std::shared_ptr<H5::H5File>& h5File, const std::string& location, const arma::Mat<Element>& data,
                 const H5::PredType& fileType, const H5::PredType& memoryType) {
  if (!internal::IsOpen(h5File)) {
    return;
  }
  // Armadillo holds columns contiguously; the transposed copy's memory is the
  // row-major image the file wants. An empty matrix has nothing to copy (and
  // Armadillo's transposition would touch its null memory).
  const arma::Mat<Element> transposed = data.is_empty() ? arma::Mat<Element>() : arma::Mat<Element>(data.t());
  WriteWhole(h5File, location, {data.n_rows, data.n_cols}, transposed.memptr(), fileType, memoryType);
}

// The values as a 64-bit column of the same signedness.
template <typename Wide, typename Narrow>
arma::Col<Wide> Widened(const std::vector<Narrow>& values) {
  arma::Col<Wide> wide(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    wide[i] = static_cast<Wide>(values[i]);
  }
  return wide;
}

}  // namespace

void WriteH5DataSet(std::shared_ptr<H5::H5File> h5File, const std::string& location, const arma::uvec& data) {
  WriteColumn(h5File, location, data, H5::PredType::STD_U64LE, H5::PredType::NATIVE_UINT64);
}

void WriteH5DataSet(std::shared_ptr<H5::H5File> h5File, const std::string& location,
                    const std::vector<unsigned>& data) {
  if (!internal::IsOpen(h5File)) {
    return;
  }
  WriteH5DataSet(h5File, location, Widened<arma::uword>(data));
}
void WriteH5DataSet(std::shared_ptr<H5::H5File> h5File, const std::string& location, const arma::ivec& data) {
  WriteColumn(h5File, location, data, H5::PredType::STD_I64LE, H5::PredType::NATIVE_INT64);
}

void WriteH5DataSet(std::shared_ptr<H5::H5File> h5File, const std::string& location, const std::vector<int>& data) {
  if (!internal::IsOpen(h5File)) {
    return;
  }
  WriteH5DataSet(h5File, location, Widened<arma::sword>(data));
}
void WriteH5DataSet(std::shared_ptr<H5::H5File> h5File, const std::string& location, const arma::vec& data) {
  WriteColumn(h5File, location, data, H5::PredType::NATIVE_DOUBLE, H5::PredType::NATIVE_DOUBLE);
}

void WriteH5DataSet(std::shared_ptr<H5::H5File> h5File, const std::string& location, const arma::mat& data) {
  WriteMatrix(h5File, location, data, H5::PredType::NATIVE_DOUBLE, H5::PredType::NATIVE_DOUBLE);
}

void WriteH5DataSet(std::shared_ptr<H5::H5File> h5File, const std::string& location, const arma::umat& data) {
  static const std::string kFunctionName =
      "qumo::hdf::WriteH5DataSet(H5::H5File &h5File, const std::string &location, const arma::umat &data)";
  QUMO_LOG_INFO << "Entering " << kFunctionName;
  if (!internal::IsOpen(h5File)) {
    return;  // nothing was written, so no "Leaving" line either
  }
  WriteMatrix(h5File, location, data, H5::PredType::STD_U64LE, H5::PredType::NATIVE_UINT64);
  QUMO_LOG_INFO << "Leaving  " << kFunctionName;
}

void WriteH5DataSet(std::shared_ptr<H5::H5File> h5File, const std::string& location, const arma::imat& data) {
  static const std::string kFunctionName =
      "qumo::hdf::WriteH5DataSet(H5::H5File &h5File, const std::string &location, const arma::imat &data)";
  QUMO_LOG_INFO << "Entering " << kFunctionName;
  if (!internal::IsOpen(h5File)) {
    return;  // nothing was written, so no "Leaving" line either
  }
  WriteMatrix(h5File, location, data, H5::PredType::STD_I64LE, H5::PredType::NATIVE_INT64);
  QUMO_LOG_INFO << "Leaving  " << kFunctionName;
}

}  // namespace qumo::hdf

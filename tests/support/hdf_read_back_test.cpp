/*
 * Writes small data sets of different ranks with the HDF5 library, reads them back through
 * DataSetMatrix and compares shape and elements with the expected matrices. A three-dimensional
 * data set checks that higher ranks are refused.
 */
#include "support/hdf_read_back.h"

#include <H5Cpp.h>
#include <gtest/gtest.h>

#include <armadillo>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/temp_directory.h"

namespace qumo::testing {
namespace {

// Row r, column c of the stored data set is element (r, c) of the matrix,
// whatever its rank; a file holds rows one after the other, Armadillo columns.
TEST(DataSetMatrix, KeepsTheStoredShape) {
  TempDirectory folder;
  const std::string path = folder.File("shapes.h5");
  const std::vector<double> values{1, 2, 3, 4, 5, 6};
  // All cases write from the same six values. The scalar takes only the first, 1, which is why a
  // matrix of ones is expected.
  const struct {
    const char* name;
    std::vector<hsize_t> dims;
    arma::mat expected;
  } cases[] = {
      {"rows", {3, 2}, arma::mat{{1, 2}, {3, 4}, {5, 6}}},
      {"wide", {2, 3}, arma::mat{{1, 2, 3}, {4, 5, 6}}},
      {"column", {6}, arma::mat(arma::vec{1, 2, 3, 4, 5, 6})},
      {"scalar", {}, arma::mat(1, 1, arma::fill::ones)},
      {"no rows", {0, 2}, arma::mat(0, 2)},
  };
  {
    // This scope closes the written file before it is opened again for reading.
    H5::H5File file(path, H5F_ACC_TRUNC);
    for (const auto& c : cases) {
      const H5::DataSpace space =
          c.dims.empty() ? H5::DataSpace(H5S_SCALAR) : H5::DataSpace(static_cast<int>(c.dims.size()), c.dims.data());
      H5::DataSet dataSet = file.createDataSet(c.name, H5::PredType::NATIVE_DOUBLE, space);
      if (space.getSimpleExtentNpoints() > 0) {
        dataSet.write(values.data(), H5::PredType::NATIVE_DOUBLE);
      }
    }
    const hsize_t cube[3] = {1, 2, 3};
    file.createDataSet("cube", H5::PredType::NATIVE_DOUBLE, H5::DataSpace(3, cube))
        .write(values.data(), H5::PredType::NATIVE_DOUBLE);
  }
  const H5::H5File file = OpenForReading(path);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const arma::mat read = DataSetMatrix(file, std::string("/") + c.name);
    // The shape is asserted first, so that the element comparison works on matrices of equal size.
    ASSERT_EQ(arma::size(read), arma::size(c.expected));
    // A tolerance of zero is possible because small whole numbers are stored exactly as doubles.
    EXPECT_TRUE(arma::approx_equal(read, c.expected, "absdiff", 0.0));
  }
  EXPECT_THROW(DataSetMatrix(file, "/cube"), std::invalid_argument);
}

}  // namespace
}  // namespace qumo::testing

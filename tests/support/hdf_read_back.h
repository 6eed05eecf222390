// Reads HDF5 files back with the HDF5 library directly, independent of the
// qumo::hdf readers under test: shapes, types and values of data sets and
// attributes, and the text records of the /Log tables.
#pragma once

#include <H5Cpp.h>

#include <armadillo>
#include <string>
#include <vector>

namespace qumo::testing {

// Opens an existing file read-only.
H5::H5File OpenForReading(const std::string& path);

// Dimensions of the data set at `path`.
std::vector<hsize_t> DataSetDims(const H5::H5File& file, const std::string& path);
// Whole data set as doubles in the file's (row-major) element order.
std::vector<double> DataSetDoubles(const H5::H5File& file, const std::string& path);
std::vector<long long> DataSetInt64(const H5::H5File& file, const std::string& path);
std::vector<unsigned long long> DataSetUInt64(const H5::H5File& file, const std::string& path);
// Whole data set as a matrix of its stored shape: a two-dimensional data set
// row for row, a one-dimensional one (or a scalar) as one column. Throws
// std::invalid_argument for more than two dimensions.
arma::mat DataSetMatrix(const H5::H5File& file, const std::string& path);

// Attribute of the object at `objectPath`.
double AttributeDouble(const H5::H5File& file, const std::string& objectPath, const std::string& name);
std::string AttributeString(const H5::H5File& file, const std::string& objectPath, const std::string& name);
H5::DataType AttributeType(const H5::H5File& file, const std::string& objectPath, const std::string& name);
bool AttributeIsScalar(const H5::H5File& file, const std::string& objectPath, const std::string& name);

// Names of the members of a group, in index order.
std::vector<std::string> GroupMembers(const H5::H5File& file, const std::string& path);

// Paths of every group and data set below `path` (the root by default),
// each group before its members.
std::vector<std::string> ObjectPaths(const H5::H5File& file, const std::string& path = "/");

// The "description" texts of a one-member compound table such as /Log/Info.
std::vector<std::string> DescriptionRecords(const H5::H5File& file, const std::string& path);

}  // namespace qumo::testing

// Writers of whole numeric data sets: each call stores one vector or matrix as
// a new fixed-size data set at an absolute path, replacing whatever was there
// and creating the groups above it. Matrices are stored row-major: an N x M
// matrix becomes a data set of N rows and M columns; a column a data set {n}.
// Integers are stored as 64-bit little-endian, doubles as native double.
#pragma once

#include <armadillo>
#include <memory>
#include <string>
#include <vector>

namespace H5 {
class H5File;
}

namespace qumo::hdf {

class H5GroupHandle;

void WriteH5DataSet(std::shared_ptr<H5::H5File> h5File, const std::string& location, const arma::uvec& data);
void WriteH5DataSet(std::shared_ptr<H5::H5File> h5File, const std::string& location, const std::vector<unsigned>& data);
void WriteH5DataSet(std::shared_ptr<H5::H5File> h5File, const std::string& location, const arma::ivec& data);
void WriteH5DataSet(std::shared_ptr<H5::H5File> h5File, const std::string& location, const std::vector<int>& data);
void WriteH5DataSet(std::shared_ptr<H5::H5File> h5File, const std::string& location, const arma::vec& data);
void WriteH5DataSet(std::shared_ptr<H5::H5File> h5File, const std::string& location, const arma::mat& data);
void WriteH5DataSet(std::shared_ptr<H5::H5File> h5File, const std::string& location, const arma::umat& data);
void WriteH5DataSet(std::shared_ptr<H5::H5File> h5File, const std::string& location, const arma::imat& data);

// The same data sets at `name` below an open group (hdf_group.h): what the
// writers above store at the group's path + "/" + name, without looking the
// group up again. Nothing is written through a handle that is not open.
void WriteH5DataSet(const H5GroupHandle& group, const std::string& name, const arma::uvec& data);
void WriteH5DataSet(const H5GroupHandle& group, const std::string& name, const std::vector<unsigned>& data);
void WriteH5DataSet(const H5GroupHandle& group, const std::string& name, const arma::ivec& data);
void WriteH5DataSet(const H5GroupHandle& group, const std::string& name, const std::vector<int>& data);
void WriteH5DataSet(const H5GroupHandle& group, const std::string& name, const arma::vec& data);
void WriteH5DataSet(const H5GroupHandle& group, const std::string& name, const arma::mat& data);
void WriteH5DataSet(const H5GroupHandle& group, const std::string& name, const arma::umat& data);
void WriteH5DataSet(const H5GroupHandle& group, const std::string& name, const arma::imat& data);

}  // namespace qumo::hdf

/*
 * Opens an HDF5 file read-only and returns its data sets, attributes and object paths as plain
 * vectors, strings and Armadillo matrices. Callers pass the file from OpenForReading to the other
 * functions, which open the object they need by path on each call and keep no state between calls.
 * Numeric data sets go through one template that sizes the result from the stored extent, and the
 * matrix reader builds on the dimension and double readers. The attribute functions share one
 * lookup that decides how to open the owning object.
 */
#include "support/hdf_read_back.h"

#include <stdexcept>

namespace qumo::testing {

namespace {

// The root is tested first, so that childObjType is asked only about objects below it. Whatever is
// not a data set is opened as a group.
H5::Attribute OpenAttribute(const H5::H5File& file, const std::string& objectPath, const std::string& name) {
  if (objectPath != "/" && file.childObjType(objectPath) == H5O_TYPE_DATASET) {
    return file.openDataSet(objectPath).openAttribute(name);
  }
  return file.openGroup(objectPath).openAttribute(name);
}

// T must have the size of the memory type passed as `type`, because the library writes elements of
// that type straight into the vector. It converts from the stored numeric type while reading.
template <typename T>
std::vector<T> ReadAll(const H5::H5File& file, const std::string& path, const H5::PredType& type) {
  H5::DataSet dataSet = file.openDataSet(path);
  const hssize_t n = dataSet.getSpace().getSimpleExtentNpoints();
  std::vector<T> values(static_cast<std::size_t>(n));
  // A scalar has one point and is read; an extent with a zero dimension has none and gives an
  // empty vector.
  if (n > 0) {
    dataSet.read(values.data(), type);
  }
  return values;
}

}  // namespace

H5::H5File OpenForReading(const std::string& path) { return H5::H5File(path, H5F_ACC_RDONLY); }

std::vector<hsize_t> DataSetDims(const H5::H5File& file, const std::string& path) {
  H5::DataSpace space = file.openDataSet(path).getSpace();
  // A scalar data set has rank 0 and so returns an empty vector, which DataSetMatrix relies on to
  // recognise it.
  std::vector<hsize_t> dims(static_cast<std::size_t>(space.getSimpleExtentNdims()));
  if (!dims.empty()) {
    space.getSimpleExtentDims(dims.data());
  }
  return dims;
}

std::vector<double> DataSetDoubles(const H5::H5File& file, const std::string& path) {
  return ReadAll<double>(file, path, H5::PredType::NATIVE_DOUBLE);
}

std::vector<long long> DataSetInt64(const H5::H5File& file, const std::string& path) {
  return ReadAll<long long>(file, path, H5::PredType::NATIVE_INT64);
}

std::vector<unsigned long long> DataSetUInt64(const H5::H5File& file, const std::string& path) {
  return ReadAll<unsigned long long>(file, path, H5::PredType::NATIVE_UINT64);
}

arma::mat DataSetMatrix(const H5::H5File& file, const std::string& path) {
  const std::vector<hsize_t> dims = DataSetDims(file, path);
  if (dims.size() > 2) {
    throw std::invalid_argument(path + " has more than two dimensions");
  }
  // Dimensions {3, 2} give 3 by 2, {6} gives 6 by 1, and a scalar gives 1 by 1.
  const auto rows = static_cast<arma::uword>(dims.empty() ? 1 : dims[0]);
  const auto columns = static_cast<arma::uword>(dims.size() == 2 ? dims[1] : 1);
  // An empty matrix keeps its shape, such as 0 by 2, and nothing is read.
  if (rows == 0 || columns == 0) {
    return arma::mat(rows, columns);
  }
  const std::vector<double> values = DataSetDoubles(file, path);
  // The file's row-major elements are the column-major elements of the
  // transpose.
  return arma::mat(values.data(), columns, rows).t();
}

double AttributeDouble(const H5::H5File& file, const std::string& objectPath, const std::string& name) {
  double value = 0.0;
  OpenAttribute(file, objectPath, name).read(H5::PredType::NATIVE_DOUBLE, &value);
  return value;
}

std::string AttributeString(const H5::H5File& file, const std::string& objectPath, const std::string& name) {
  H5::Attribute attribute = OpenAttribute(file, objectPath, name);
  std::string value;
  attribute.read(attribute.getDataType(), value);
  return value;
}

H5::DataType AttributeType(const H5::H5File& file, const std::string& objectPath, const std::string& name) {
  return OpenAttribute(file, objectPath, name).getDataType();
}

bool AttributeIsScalar(const H5::H5File& file, const std::string& objectPath, const std::string& name) {
  return OpenAttribute(file, objectPath, name).getSpace().getSimpleExtentType() == H5S_SCALAR;
}

std::vector<std::string> GroupMembers(const H5::H5File& file, const std::string& path) {
  H5::Group group = file.openGroup(path);
  std::vector<std::string> names;
  for (hsize_t i = 0; i < group.getNumObjs(); ++i) {
    names.push_back(group.getObjnameByIdx(i));
  }
  return names;
}

std::vector<std::string> ObjectPaths(const H5::H5File& file, const std::string& path) {
  std::vector<std::string> paths;
  for (const std::string& name : GroupMembers(file, path)) {
    const std::string member = (path == "/" ? "" : path) + "/" + name;
    paths.push_back(member);
    // Recursing right after adding the group puts its members directly behind it, before its next
    // sibling.
    if (file.childObjType(member) == H5O_TYPE_GROUP) {
      for (const std::string& below : ObjectPaths(file, member)) paths.push_back(below);
    }
  }
  return paths;
}

std::vector<std::string> DescriptionRecords(const H5::H5File& file, const std::string& path) {
  H5::DataSet dataSet = file.openDataSet(path);
  H5::DataSpace space = dataSet.getSpace();
  const auto n = static_cast<std::size_t>(space.getSimpleExtentNpoints());
  // The memory record is a single char pointer at offset 0, so the vector of pointers below can
  // serve as the array of records. HDF5 matches compound members by name, so the stored member
  // must be called "description".
  H5::CompType type(sizeof(char*));
  type.insertMember("description", 0, H5::StrType(H5::PredType::C_S1, H5T_VARIABLE));
  std::vector<char*> raw(n, nullptr);
  std::vector<std::string> texts;
  if (n == 0) {
    return texts;
  }
  dataSet.read(raw.data(), type);
  for (char* text : raw) {
    texts.emplace_back(text == nullptr ? "" : text);
  }
  // The library allocated the strings while reading; they are released only after the loop has
  // copied them.
  H5Dvlen_reclaim(type.getId(), space.getId(), H5P_DEFAULT, raw.data());
  return texts;
}

}  // namespace qumo::testing

#include "hdf/hdf_datasets.h"

#include <algorithm>
#include <cstdint>
#include <memory>

#include "foundation/log.h"
#include "hdf/hdf_group.h"
#include "hdf/hdf_internal.h"
#include "hdf/hdf_kept_identifier.h"
#include "hdf/hdf_library_calls.h"

namespace qumo::hdf {

static_assert(sizeof(arma::uword) == 8 && sizeof(arma::sword) == 8,
              "integer vectors and matrices are stored as 64-bit integers");

namespace {

// Data sets up to this size keep their values in their own header (compact
// layout): the many short signals of a details file then cost one header
// each instead of a header and a separately allocated block of data.
constexpr hsize_t kCompactBytes = 16 * 1024;

// Rows of a matrix turned row-major at a time on the way to the file.
constexpr hsize_t kBlockRows = 32768;

// The creation properties of a data set: no fill values (every element is
// written right after creation), and the compact layout when `compact`; a
// negative identifier when they cannot be made.
hid_t MakeCreationProperties(bool compact) {
  const hid_t list = H5Pcreate(H5P_DATASET_CREATE);
  if (list >= 0 && H5Pset_fill_time(list, H5D_FILL_TIME_NEVER) >= 0 &&
      (!compact || H5Pset_layout(list, H5D_COMPACT) >= 0)) {
    return list;
  }
  H5Pclose(list);
  return H5I_INVALID_HID;
}

// Made once for each run of the HDF5 library rather than per data set:
// making and closing a list for each of a details file's many small data
// sets cost more than the rest of the writers' own work. Writers on several
// threads (one engine each) share the two lists.
hid_t CreationProperties(bool compact) {
  static internal::KeptIdentifier lists[2] = {internal::KeptIdentifier([] { return MakeCreationProperties(false); }),
                                              internal::KeptIdentifier([] { return MakeCreationProperties(true); })};
  const hid_t list = lists[compact ? 1 : 0].Get();
  if (list < 0) {
    throw H5::PropListIException("CreationProperties", "the data set creation properties could not be made");
  }
  return list;
}

// Replaces whatever is called `name` in `parent` by a new data set of `dims`
// (one or two dimensions) with elements of `elementBytes` bytes and returns
// it, unwritten.
H5::DataSet CreateReplacing(const H5::Group& parent, const std::string& name, const std::vector<hsize_t>& dims,
                            std::size_t elementBytes, hid_t fileType) {
  hsize_t elements = 1;
  for (hsize_t d : dims) {
    elements *= d;
  }
  const H5::DataSpace space(static_cast<int>(dims.size()), dims.data());
  const hid_t properties = CreationProperties(elements * elementBytes <= kCompactBytes);
  // Nearly every name is new: the library is asked to create first, and only
  // when that fails is a member of the name looked for and replaced. The
  // library refuses an existing name before it makes anything in the file.
  const hid_t created =
      H5Dcreate2(parent.getId(), name.c_str(), fileType, space.getId(), H5P_DEFAULT, properties, H5P_DEFAULT);
  if (created >= 0) {
    const H5::DataSet dataSet(created);  // takes a reference of its own
    H5Dclose(created);
    return dataSet;
  }
  if (internal::HasMember(parent, name)) {
    parent.unlink(name, internal::Defaults<H5::LinkAccPropList>());
  }
  // Anything else fails here again, with the library's exception.
  return parent.createDataSet(name, internal::Predefined(fileType), space, H5::DSetCreatPropList(properties),
                              internal::Defaults<H5::DSetAccPropList>(), internal::Defaults<H5::LinkCreatPropList>());
}

// Writes `values` of the C library's predefined type `memoryType` to the
// selection `file` of `dataSet`, all of it by default.
void WriteValues(const H5::DataSet& dataSet, const void* values, hid_t memoryType,
                 const H5::DataSpace& memory = H5::DataSpace::ALL, const H5::DataSpace& file = H5::DataSpace::ALL) {
  dataSet.write(values, internal::Predefined(memoryType), memory, file, internal::Defaults<H5::DSetMemXferPropList>());
}

// Runs `write` on the group that holds the data set at `location` (created
// when missing) and the data set's name; nothing without a file.
template <typename Write>
void InParentOf(const std::shared_ptr<H5::H5File>& h5File, const std::string& location, Write write) {
  const LibraryCall call;
  if (!internal::IsOpen(h5File)) {
    return;
  }
  const H5::Group parent = internal::CreateParentGroups(*h5File, location);
  std::string parentPath, name;
  internal::SplitPath(location, parentPath, name);
  write(parent, name);
}

// The same for the data set `name` below the open `group`.
template <typename Write>
void InParentOf(const H5GroupHandle& group, const std::string& name, Write write) {
  const LibraryCall call;
  if (!group.IsOpen()) {
    return;
  }
  std::string leaf;
  const std::string below = internal::SplitRelative(name, leaf);
  const H5::Group& live = internal::LiveGroup(*group.Get());
  if (below.empty()) {
    write(live, leaf);
    return;
  }
  write(internal::GroupBelow(live, below), leaf);
}

template <typename Element>
void WriteColumn(const H5::Group& parent, const std::string& name, const arma::Col<Element>& data,
                 hid_t fileType, hid_t memoryType) {
  const H5::DataSet dataSet = CreateReplacing(parent, name, {data.n_elem}, sizeof(Element), fileType);
  if (data.n_elem > 0) {
    WriteValues(dataSet, data.memptr(), memoryType);
  }
}

template <typename Element>
void WriteMatrix(const H5::Group& parent, const std::string& name, const arma::Mat<Element>& data,
                 hid_t fileType, hid_t memoryType) {
  const hsize_t rows = data.n_rows;
  const hsize_t columns = data.n_cols;
  const H5::DataSet dataSet = CreateReplacing(parent, name, {rows, columns}, sizeof(Element), fileType);
  if (data.is_empty()) {
    return;
  }
  if (rows == 1 || columns == 1) {
    // One row or one column: Armadillo's column-major memory is already the
    // row-major image the file wants.
    WriteValues(dataSet, data.memptr(), memoryType);
    return;
  }
  // Armadillo holds columns contiguously: blocks of rows go row-major through
  // one small buffer, never a transposed copy of the whole matrix. The buffer
  // is left uninitialised: every element is set before it is written.
  const std::unique_ptr<Element[]> block(new Element[static_cast<std::size_t>(std::min(rows, kBlockRows) * columns)]);
  const auto fill = [&](hsize_t first, hsize_t count) {
    for (hsize_t c = 0; c < columns; ++c) {
      const Element* column = data.colptr(c) + first;
      for (hsize_t r = 0; r < count; ++r) {
        block[r * columns + c] = column[r];
      }
    }
  };
  if (rows <= kBlockRows) {
    // One block is the whole data set: written without selections.
    fill(0, rows);
    WriteValues(dataSet, block.get(), memoryType);
    return;
  }
  H5::DataSpace fileSpace = dataSet.getSpace();
  for (hsize_t first = 0; first < rows; first += kBlockRows) {
    const hsize_t count = std::min(kBlockRows, rows - first);
    fill(first, count);
    const hsize_t offset[2] = {first, 0};
    const hsize_t extent[2] = {count, columns};
    fileSpace.selectHyperslab(H5S_SELECT_SET, extent, offset);
    H5::DataSpace memorySpace(2, extent);
    WriteValues(dataSet, block.get(), memoryType, memorySpace, fileSpace);
  }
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

// Every writer once for both roads: `where` is a file with the data set's full
// path, or an open group with the data set's name below it.
template <typename Where, typename Element>
void Column(const Where& where, const std::string& name, const arma::Col<Element>& data, hid_t fileType,
            hid_t memoryType) {
  InParentOf(where, name, [&](const H5::Group& parent, const std::string& leaf) {
    WriteColumn(parent, leaf, data, fileType, memoryType);
  });
}

template <typename Where, typename Element>
void Matrix(const Where& where, const std::string& name, const arma::Mat<Element>& data, hid_t fileType,
            hid_t memoryType) {
  InParentOf(where, name, [&](const H5::Group& parent, const std::string& leaf) {
    WriteMatrix(parent, leaf, data, fileType, memoryType);
  });
}

// The integer matrices log their entry and, after a write, their leaving.
template <typename Where, typename Element>
void LoggedMatrix(const std::string& functionName, const Where& where, const std::string& name,
                  const arma::Mat<Element>& data, hid_t fileType, hid_t memoryType) {
  QUMO_LOG_INFO << "Entering " << functionName;
  if (!internal::IsOpen(where)) {
    return;  // nothing was written, so no "Leaving" line either
  }
  Matrix(where, name, data, fileType, memoryType);
  QUMO_LOG_INFO << "Leaving  " << functionName;
}

template <typename Where>
void Unsigned(const Where& where, const std::string& name, const std::vector<unsigned>& data) {
  if (internal::IsOpen(where)) {
    Column(where, name, Widened<arma::uword>(data), H5T_STD_U64LE, H5T_NATIVE_UINT64);
  }
}

template <typename Where>
void Signed(const Where& where, const std::string& name, const std::vector<int>& data) {
  if (internal::IsOpen(where)) {
    Column(where, name, Widened<arma::sword>(data), H5T_STD_I64LE, H5T_NATIVE_INT64);
  }
}

}  // namespace

void WriteH5DataSet(std::shared_ptr<H5::H5File> h5File, const std::string& location, const arma::uvec& data) {
  Column(h5File, location, data, H5T_STD_U64LE, H5T_NATIVE_UINT64);
}
void WriteH5DataSet(std::shared_ptr<H5::H5File> h5File, const std::string& location,
                    const std::vector<unsigned>& data) {
  Unsigned(h5File, location, data);
}
void WriteH5DataSet(std::shared_ptr<H5::H5File> h5File, const std::string& location, const arma::ivec& data) {
  Column(h5File, location, data, H5T_STD_I64LE, H5T_NATIVE_INT64);
}
void WriteH5DataSet(std::shared_ptr<H5::H5File> h5File, const std::string& location, const std::vector<int>& data) {
  Signed(h5File, location, data);
}
void WriteH5DataSet(std::shared_ptr<H5::H5File> h5File, const std::string& location, const arma::vec& data) {
  Column(h5File, location, data, H5T_NATIVE_DOUBLE, H5T_NATIVE_DOUBLE);
}
void WriteH5DataSet(std::shared_ptr<H5::H5File> h5File, const std::string& location, const arma::mat& data) {
  Matrix(h5File, location, data, H5T_NATIVE_DOUBLE, H5T_NATIVE_DOUBLE);
}
void WriteH5DataSet(std::shared_ptr<H5::H5File> h5File, const std::string& location, const arma::umat& data) {
  static const std::string kFunctionName =
      "qumo::hdf::WriteH5DataSet(H5::H5File &h5File, const std::string &location, const arma::umat &data)";
  LoggedMatrix(kFunctionName, h5File, location, data, H5T_STD_U64LE, H5T_NATIVE_UINT64);
}
void WriteH5DataSet(std::shared_ptr<H5::H5File> h5File, const std::string& location, const arma::imat& data) {
  static const std::string kFunctionName =
      "qumo::hdf::WriteH5DataSet(H5::H5File &h5File, const std::string &location, const arma::imat &data)";
  LoggedMatrix(kFunctionName, h5File, location, data, H5T_STD_I64LE, H5T_NATIVE_INT64);
}

void WriteH5DataSet(const H5GroupHandle& group, const std::string& name, const arma::uvec& data) {
  Column(group, name, data, H5T_STD_U64LE, H5T_NATIVE_UINT64);
}
void WriteH5DataSet(const H5GroupHandle& group, const std::string& name, const std::vector<unsigned>& data) {
  Unsigned(group, name, data);
}
void WriteH5DataSet(const H5GroupHandle& group, const std::string& name, const arma::ivec& data) {
  Column(group, name, data, H5T_STD_I64LE, H5T_NATIVE_INT64);
}
void WriteH5DataSet(const H5GroupHandle& group, const std::string& name, const std::vector<int>& data) {
  Signed(group, name, data);
}
void WriteH5DataSet(const H5GroupHandle& group, const std::string& name, const arma::vec& data) {
  Column(group, name, data, H5T_NATIVE_DOUBLE, H5T_NATIVE_DOUBLE);
}
void WriteH5DataSet(const H5GroupHandle& group, const std::string& name, const arma::mat& data) {
  Matrix(group, name, data, H5T_NATIVE_DOUBLE, H5T_NATIVE_DOUBLE);
}
void WriteH5DataSet(const H5GroupHandle& group, const std::string& name, const arma::umat& data) {
  static const std::string kFunctionName =
      "qumo::hdf::WriteH5DataSet(const qumo::hdf::H5GroupHandle &group, const std::string &name, const arma::umat "
      "&data)";
  LoggedMatrix(kFunctionName, group, name, data, H5T_STD_U64LE, H5T_NATIVE_UINT64);
}
void WriteH5DataSet(const H5GroupHandle& group, const std::string& name, const arma::imat& data) {
  static const std::string kFunctionName =
      "qumo::hdf::WriteH5DataSet(const qumo::hdf::H5GroupHandle &group, const std::string &name, const arma::imat "
      "&data)";
  LoggedMatrix(kFunctionName, group, name, data, H5T_STD_I64LE, H5T_NATIVE_INT64);
}

}  // namespace qumo::hdf

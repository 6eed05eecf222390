#include "hdf/hdf_readers.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "foundation/log.h"
#include "foundation/memory_exhaustion.h"
#include "foundation/message.h"
#include "foundation/number_to_string.h"
#include "foundation/scoped_log.h"
#include "hdf/hdf_file.h"
#include "hdf/hdf_internal.h"
#include "hdf/hdf_library_calls.h"

namespace qumo::hdf {

namespace {

std::vector<hsize_t> Dimensions(const H5::DataSpace& space) {
  std::vector<hsize_t> dims(static_cast<std::size_t>(space.getSimpleExtentNdims()));
  if (!dims.empty()) {
    space.getSimpleExtentDims(dims.data());
  }
  return dims;
}

bool IsValid(const H5::DataSet& dataSet) { return H5::IdComponent::isValid(dataSet.getId()); }

// "the data set /path" for messages; its path when the file still tells it.
// Read into a string of its own by the library's C call: the C++
// interface's getObjName loses its buffer when the string it makes of it
// cannot be had (memory running out).
std::string Item(const H5::DataSet& dataSet) {
  const std::uint64_t exhaustionBefore = MemoryExhaustionCount();
  const ssize_t length = H5Iget_name(dataSet.getId(), nullptr, 0);
  if (length < 0) {
    ThrowIfExhaustedSince(exhaustionBefore);
    return "a data set";
  }
  std::string path(static_cast<std::size_t>(length) + 1, '\0');
  H5Iget_name(dataSet.getId(), path.data(), path.size());
  path.resize(static_cast<std::size_t>(length));
  return "the data set " + path;
}

// Only integers and floating-point numbers convert to double; text, compound
// or opaque elements are refused before the library is asked to convert them.
void CheckNumeric(const std::string& functionName, const H5::DataSet& dataSet) {
  const H5T_class_t type = dataSet.getTypeClass();
  if (type != H5T_INTEGER && type != H5T_FLOAT) {
    Raise(functionName, INVALID_FILE, "Error loading data set, " + Item(dataSet) + " does not hold numbers.");
  }
}

}  // namespace

void CheckStoredInFile(const H5::DataSet& dataSet, const std::string& functionName) {
  const std::string item = Item(dataSet);
  const auto [virtualLayout, externalFiles] = internal::Guarded(functionName, item, [&] {
    const H5::DSetCreatPropList creation = dataSet.getCreatePlist();
    return std::make_pair(creation.getLayout() == H5D_VIRTUAL, creation.getExternalCount() > 0);
  });
  if (virtualLayout || externalFiles) {
    Raise(functionName, INVALID_FILE,
          "Error loading data set, " + item +
              (virtualLayout ? " is a virtual data set" : " is stored in external files") +
              ": its elements would be read from other files, and a recording must hold all its data itself.");
  }
}

namespace {

// Sizes are read and addressed as int; a damaged file can declare any size.
constexpr hsize_t kLargestReadableSize = static_cast<hsize_t>(std::numeric_limits<int>::max());

// A declared size beyond what the readers address, refused before anything
// is allocated for it.
void CheckReadableSize(const std::string& functionName, const H5::DataSet& dataSet, hsize_t size) {
  if (size > kLargestReadableSize) {
    Raise(functionName, INVALID_FILE,
          "Error loading data set, " + Item(dataSet) + " declares a dimension of " + std::to_string(size) +
              " elements, more than can be read.");
  }
}

// A contiguous data set keeps every element it declares in one block of the
// file, so a block smaller than its dimensions say marks damaged dimensions;
// they are refused before memory is asked for them. Chunked data sets may
// legitimately leave chunks unwritten and are bounded by their callers.
void CheckStoredExtent(const std::string& functionName, const H5::DataSet& dataSet, const std::vector<hsize_t>& dims) {
  const H5::DSetCreatPropList creation = dataSet.getCreatePlist();
  if (creation.getLayout() != H5D_CONTIGUOUS || creation.getExternalCount() > 0) {
    return;
  }
  const hsize_t elementSize = dataSet.getDataType().getSize();
  const hsize_t stored = dataSet.getStorageSize();
  bool overflow = false;
  hsize_t elements = 1;
  for (hsize_t d : dims) {
    overflow = overflow || __builtin_mul_overflow(elements, d, &elements);
  }
  if (overflow || (elementSize > 0 && elements > stored / elementSize)) {
    std::string declared;
    for (hsize_t d : dims) {
      declared += (declared.empty() ? "" : " x ") + std::to_string(d);
    }
    Raise(functionName, INVALID_FILE,
          "Error loading data set, " + Item(dataSet) + " declares " + declared + " elements but stores " +
              std::to_string(stored) + " bytes.");
  }
}

// A read of `elements` numbers whose memory the machine does not have is
// refused before anything is allocated for it: only a damaged file declares
// such a size. A smaller one may legitimately be read, and failing to have
// its memory is the run's exhaustion (internal::Guarded lets it through). A
// count whose bytes do not fit in a size is left to the matrix library,
// which refuses it.
void CheckFitsInMemory(const std::string& functionName, const H5::DataSet& dataSet, hsize_t elements) {
  if (elements > std::numeric_limits<std::size_t>::max() / sizeof(double)) {
    return;
  }
  if (elements * sizeof(double) > internal::MachineMemoryBytes()) {
    Raise(functionName, INVALID_FILE, "Reading " + Item(dataSet) + " failed: its stored size does not fit in memory.");
  }
}

std::string DimensionsRefused(int rank) {
  return "Dimensions of array (" + NumberToString("%d", rank) +
         ") was neither 1 (vector) nor 2 (matrix). Can only read vectors and matrices from HDF files.";
}

// The range checks shared by both readers, after the empty cases are settled.
void CheckRange(const std::string& origination, long long start, long long end, long long n) {
  if (start >= n) {
    Raise(origination, INVALID_ARGUMENT, "Error loading data set, specified start is past end of file.");
  }
  if (end < start) {
    Raise(origination, INVALID_ARGUMENT, "Error loading data set, specified start is later than specified end.");
  }
  if (end >= n) {
    Raise(origination, INVALID_ARGUMENT, "Error loading data set, specified end is past end of file.");
  }
}

// A requested row range settled against a data set of n rows.
struct Range {
  bool read = false;       // false: nothing is to be read
  bool shapeless = false;  // with read false: the result has no columns either
  hsize_t start = 0;
  hsize_t count = 0;
};

// Negative start is the first row, negative end the last; empty requests and
// empty data sets are logged and read nothing; ranges outside the data set are
// refused. `stored` is false when the data set holds no element at all.
Range Resolve(const std::string& functionName, int startIndex, int endIndex, hsize_t n, bool stored) {
  Range range;
  long long start = startIndex;
  long long end = endIndex;
  if (end < 0) {
    if (n == 0) {
      range.shapeless = true;
      return range;
    }
    end = static_cast<long long>(n) - 1;
  }
  if (!stored) {
    QUMO_LOG_INFO << "Number of points in the file is 0, so returning without reading data.";
    return range;
  }
  start = std::max(start, 0LL);
  if (end == start - 1) {
    QUMO_LOG_INFO << "Number of points to read from the file is 0, so returning without reading data.";
    return range;
  }
  CheckRange(functionName, start, end, static_cast<long long>(n));
  range.read = true;
  range.start = static_cast<hsize_t>(start);
  range.count = static_cast<hsize_t>(end - start + 1);
  return range;
}

int Dimension(const std::string& functionName, const H5::DataSet& dataSet, std::size_t which) {
  const ScopedLog log(functionName, ScopedLog::kOneBlank);
  AssertCondition(IsValid(dataSet), functionName, INVALID_OBJECT, "");
  const std::string item = Item(dataSet);
  CheckStoredInFile(dataSet, functionName);
  const std::vector<hsize_t> dims =
      internal::Guarded(functionName, item, [&] { return Dimensions(dataSet.getSpace()); });
  const hsize_t size = which < dims.size() && which < 2 ? dims[which] : 0;
  CheckReadableSize(functionName, dataSet, size);
  internal::Guarded(functionName, item, [&] { CheckStoredExtent(functionName, dataSet, dims); });
  const int value = static_cast<int>(size);
  return value;
}

// The by-path readers: nothing for no file, INVALID_FILE for a missing data
// set, otherwise `read` on the opened data set.
template <typename Result, typename Read>
Result ReadByPath(const std::shared_ptr<H5::H5File>& h5File, const std::string& location,
                  const std::string& functionName, Read read) {
  if (!internal::IsOpen(h5File)) {
    return Result();
  }
  if (!H5LinkExists(h5File, location)) {
    QUMO_LOG_ERROR << "location = " << location;
    AssertCondition(false, functionName, INVALID_FILE, "");
  }
  const H5::DataSet dataSet =
      internal::Guarded(functionName, "the data set " + location, [&] { return h5File->openDataSet(location, internal::Defaults<H5::DSetAccPropList>()); });
  return read(dataSet);
}

// The rows of a numeric data set of one or two dimensions, NaNs repaired.
arma::mat ReadRows(const std::string& functionName, const H5::DataSet& dataSet, int startIndex, int endIndex,
                   const std::shared_ptr<H5::H5File>& file) {
  CheckStoredInFile(dataSet, functionName);
  H5::DataSpace fileSpace = dataSet.getSpace();
  const std::vector<hsize_t> dims = Dimensions(fileSpace);
  const int rank = static_cast<int>(dims.size());
  if (rank != 1 && rank != 2) {
    Raise(functionName, INVALID_FILE, DimensionsRefused(rank));
  }
  const hsize_t n = dims[0];
  const hsize_t columns = rank == 2 ? dims[1] : 1;
  CheckReadableSize(functionName, dataSet, n);
  CheckReadableSize(functionName, dataSet, columns);
  CheckStoredExtent(functionName, dataSet, dims);

  const Range range = Resolve(functionName, startIndex, endIndex, n, n > 0);
  if (!range.read) {
    QUMO_LOG_INFO << "Leaving " << functionName;
    return range.shapeless ? arma::mat() : arma::mat(0, columns);
  }
  const hsize_t count = range.count;
  if (columns == 0) {
    QUMO_LOG_INFO << "One of the dimensions of the data set was 0. Leaving without reading anything from the file.";
    QUMO_LOG_INFO << "Leaving " << functionName;
    return arma::mat(count, 0);
  }
  CheckFitsInMemory(functionName, dataSet, count * columns);
  arma::mat data(count, columns, arma::fill::none);
  if (columns == 1) {
    // One column reads straight into the result.
    const hsize_t offset[2] = {range.start, 0};
    const hsize_t extent[2] = {count, 1};
    fileSpace.selectHyperslab(H5S_SELECT_SET, extent, offset);
    H5::DataSpace memorySpace(rank, extent);
    dataSet.read(data.memptr(), internal::Predefined(H5T_NATIVE_DOUBLE), memorySpace, fileSpace, internal::Defaults<H5::DSetMemXferPropList>());
  } else {
    // Stored rows come in blocks through one small buffer and are spread into
    // the column-major result: no second full-size copy of a long signal.
    constexpr hsize_t kBlockRows = 32768;
    std::vector<double> block(static_cast<std::size_t>(std::min(count, kBlockRows) * columns));
    for (hsize_t first = 0; first < count; first += kBlockRows) {
      const hsize_t rows = std::min(kBlockRows, count - first);
      const hsize_t offset[2] = {range.start + first, 0};
      const hsize_t extent[2] = {rows, columns};
      fileSpace.selectHyperslab(H5S_SELECT_SET, extent, offset);
      H5::DataSpace memorySpace(rank, extent);
      dataSet.read(block.data(), internal::Predefined(H5T_NATIVE_DOUBLE), memorySpace, fileSpace, internal::Defaults<H5::DSetMemXferPropList>());
      for (hsize_t c = 0; c < columns; ++c) {
        double* column = data.colptr(c) + first;
        for (hsize_t r = 0; r < rows; ++r) {
          column[r] = block[r * columns + c];
        }
      }
    }
  }

  ReplaceNaNs(data, file);
  QUMO_LOG_INFO << "Leaving " << functionName;
  return data;
}

// The shape of a numeric data set read as a vector: its dimensions, the one
// longer than 1 and the elements along it.
struct VectorShape {
  std::vector<hsize_t> dims;
  std::size_t along = 0;
  hsize_t n = 0;
  bool stored = false;  // false when the data set holds no element at all
};

VectorShape InspectVector(const std::string& functionName, const H5::DataSet& dataSet, H5::DataSpace& fileSpace) {
  CheckStoredInFile(dataSet, functionName);
  fileSpace = dataSet.getSpace();
  const std::vector<hsize_t> dims = Dimensions(fileSpace);
  const int rank = static_cast<int>(dims.size());
  if (rank == 0) {
    // A scalar data set has no dimension to read along.
    Raise(functionName, INVALID_FILE, DimensionsRefused(rank));
  }
  int longer = 0;
  std::size_t along = 0;
  hsize_t elements = 1;
  for (std::size_t d = 0; d < dims.size(); ++d) {
    elements *= dims[d];
    if (dims[d] > 1) {
      ++longer;
      along = d;
    }
  }
  if (longer > 1) {
    Raise(functionName, INVALID_FILE,
          "Trying to read a vector, but found that the array had more than one dimension: " +
              NumberToString("%d", longer));
  }
  const hsize_t n = dims[along];
  CheckReadableSize(functionName, dataSet, n);
  CheckStoredExtent(functionName, dataSet, dims);
  // Any empty dimension leaves nothing to read, not only the first.
  return {dims, along, n, elements > 0};
}

// The elements of a numeric data set along its one longer dimension, into
// `data` (its memory serves again when large enough).
void ReadElements(const std::string& functionName, const H5::DataSet& dataSet, int startIndex, int endIndex,
                  arma::vec& data) {
  H5::DataSpace fileSpace;
  const VectorShape shape = InspectVector(functionName, dataSet, fileSpace);
  const std::vector<hsize_t>& dims = shape.dims;
  const int rank = static_cast<int>(dims.size());
  const std::size_t along = shape.along;
  const Range range = Resolve(functionName, startIndex, endIndex, shape.n, shape.stored);
  if (!range.read) {
    QUMO_LOG_INFO << "Leaving " << functionName;
    data.reset();
    return;
  }
  const hsize_t count = range.count;
  std::vector<hsize_t> offset(dims.size(), 0);
  std::vector<hsize_t> extent(dims.size(), 1);
  offset[along] = range.start;
  extent[along] = count;
  fileSpace.selectHyperslab(H5S_SELECT_SET, extent.data(), offset.data());
  std::vector<hsize_t> low(dims.size()), high(dims.size());
  fileSpace.getSelectBounds(low.data(), high.data());
  AssertCondition(high[along] - low[along] + 1 == count, functionName, INVALID_OBJECT, "");
  H5::DataSpace memorySpace(rank, extent.data());
  CheckFitsInMemory(functionName, dataSet, count);
  data.set_size(count);
  dataSet.read(data.memptr(), internal::Predefined(H5T_NATIVE_DOUBLE), memorySpace, fileSpace, internal::Defaults<H5::DSetMemXferPropList>());
  QUMO_LOG_INFO << "Leaving " << functionName;
}

}  // namespace

int GetNoSamples(const H5::DataSet& dataSet) {
  static const std::string kFunctionName = "qumo::hdf::GetNoSamples(const H5::DataSet &DataSet)";
  const LibraryCall call;
  return Dimension(kFunctionName, dataSet, 0);
}

int GetNoColumns(const H5::DataSet& dataSet) {
  static const std::string kFunctionName = "qumo::hdf::GetNoColumns(const H5::DataSet &DataSet)";
  const LibraryCall call;
  return Dimension(kFunctionName, dataSet, 1);
}

arma::mat ReadH5Matrix(const H5::DataSet& dataSet, int startIndex, int endIndex, std::shared_ptr<H5::H5File> file) {
  static const std::string kFunctionName =
      "qumo::hdf::ReadH5Matrix(const H5::DataSet &DataSet, int startIndex, int endIndex)";
  const LibraryCall call;
  QUMO_LOG_INFO << "Entering " << kFunctionName;
  AssertCondition(IsValid(dataSet), kFunctionName, file, nullptr, INVALID_OBJECT, "");
  return internal::Guarded(kFunctionName, Item(dataSet), [&] {
    CheckNumeric(kFunctionName, dataSet);
    return ReadRows(kFunctionName, dataSet, startIndex, endIndex, file);
  });
}

arma::mat ReadH5Matrix(std::shared_ptr<H5::H5File> h5File, const std::string& location, int startIndex, int endIndex) {
  static const std::string kFunctionName =
      "arma::mat qumo::hdf::ReadH5Matrix(const std::string &filename, const std::string &location, int startIndex, "
      "int endIndex)";
  const LibraryCall call;
  return ReadByPath<arma::mat>(h5File, location, kFunctionName, [&](const H5::DataSet& dataSet) {
    return ReadH5Matrix(dataSet, startIndex, endIndex, nullptr);
  });
}

namespace {

const std::string& ReadH5VectorName() {
  static const std::string name = "qumo::hdf::ReadH5Vector(const H5::DataSet &DataSet, int startIndex, int endIndex)";
  return name;
}

}  // namespace

arma::vec ReadH5Vector(const H5::DataSet& dataSet, int startIndex, int endIndex) {
  const LibraryCall call;
  arma::vec data;
  ReadH5Vector(dataSet, startIndex, endIndex, data);
  return data;
}

void ReadH5Vector(const H5::DataSet& dataSet, int startIndex, int endIndex, arma::vec& into) {
  const LibraryCall call;
  const std::string& kFunctionName = ReadH5VectorName();
  QUMO_LOG_INFO << "Entering " << kFunctionName;
  AssertCondition(IsValid(dataSet), kFunctionName, INVALID_OBJECT, "");
  internal::Guarded(kFunctionName, Item(dataSet), [&] {
    CheckNumeric(kFunctionName, dataSet);
    ReadElements(kFunctionName, dataSet, startIndex, endIndex, into);
  });
}

arma::uword GetNoElements(const H5::DataSet& dataSet) {
  const LibraryCall call;
  const std::string& kFunctionName = ReadH5VectorName();
  AssertCondition(IsValid(dataSet), kFunctionName, INVALID_OBJECT, "");
  return internal::Guarded(kFunctionName, Item(dataSet), [&] {
    CheckNumeric(kFunctionName, dataSet);
    H5::DataSpace fileSpace;
    const VectorShape shape = InspectVector(kFunctionName, dataSet, fileSpace);
    return static_cast<arma::uword>(shape.stored ? shape.n : 0);
  });
}

arma::vec ReadH5Vector(std::shared_ptr<H5::H5File> h5File, const std::string& location, int startIndex, int endIndex) {
  static const std::string kFunctionName =
      "arma::vec qumo::hdf::ReadH5Vector(const std::string &filename, const std::string &location, int startIndex, "
      "int endIndex)";
  const LibraryCall call;
  return ReadByPath<arma::vec>(h5File, location, kFunctionName,
                               [&](const H5::DataSet& dataSet) { return ReadH5Vector(dataSet, startIndex, endIndex); });
}

void ReplaceNaNs(arma::mat& data, std::shared_ptr<H5::H5File> file) {
  static const std::string kFunctionName = "qumo::hdf::ReplaceNaNs(arma::mat &data)";
  const LibraryCall call;
  if (data.n_rows == 0 || data.n_cols == 0) {
    return;
  }
  // What was replaced, and how many of those followed another NaN of the
  // stored column (every NaN of a run but its first).
  arma::uword replaced = 0;
  arma::uword sequential = 0;
  for (arma::uword c = 0; c < data.n_cols; ++c) {
    arma::uword firstValid = 0;
    while (firstValid < data.n_rows && std::isnan(data(firstValid, c))) {
      ++firstValid;
    }
    if (firstValid == data.n_rows) {
      // Recorded in the one file this reader was given.
      Warn(kFunctionName, nullptr, file, NANS_IN_SENSOR_DATA,
           "Detected " + std::to_string(data.n_rows) +
               " NaNs in the recording file. This is an entire column of data so the NaNs cannot be removed by "
               "interpolation of good values.");
      continue;
    }
    bool afterNaN = false;
    for (arma::uword r = 0; r < data.n_rows; ++r) {
      if (!std::isnan(data(r, c))) {
        afterNaN = false;
        continue;
      }
      // Leading NaNs take the first valid value, later ones the value above.
      data(r, c) = r < firstValid ? data(firstValid, c) : data(r - 1, c);
      ++replaced;
      sequential += afterNaN ? 1 : 0;
      afterNaN = true;
    }
  }
  if (replaced > 0) {
    Message report(NANS_IN_SENSOR_DATA);
    report.origination = kFunctionName;
    report.specificMessage = "Detected " + std::to_string(replaced) + " NaNs and " + std::to_string(sequential) +
                             " sequential NaNs in the recording file. Interpolated last sample forward for each of "
                             "them.";
    report.LogError();
    report.WriteToHDF(file);
  }
}

}  // namespace qumo::hdf

/*
 * Tests reading HDF5 data sets into Armadillo matrices and vectors, by path or from an open data
 * set, whole or in row ranges. A fixture supplies a file with a ten-element vector; tests add
 * their own data sets and compare what comes back. Failures are caught as messages and checked by
 * code, origin and text, since callers see the difference between a bad request, a damaged file
 * and exhausted memory. The repair of NaNs is tested on matrices in memory and then through the
 * matrix reader, with its reports read back from the file it was given. Cases that exhaust the
 * HDF5 library's memory run in a child process that reports through its exit status.
 */
#include "hdf/hdf_readers.h"

#include <H5Cpp.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <new>

#include "foundation/memory_exhaustion.h"
#include "foundation/message.h"
#include "hdf/hdf_datasets.h"
#include "hdf/hdf_file.h"
#include "hdf/hdf_internal.h"
#include "support/address_space_limit.h"
#include "support/allocation_failure.h"
#include "support/build_variant.h"
#include "support/expect_near.h"
#include "support/hdf_read_back.h"
#include "support/log_capture.h"
#include "support/scratch_file.h"
#include "support/temp_directory.h"
#include "support/thrown_message.h"

namespace qumo::hdf {
namespace {

using qumo::testing::AttributeDouble;
using qumo::testing::AttributeString;
using qumo::testing::ExpectNear;
using qumo::testing::GroupMembers;
using qumo::testing::LogCapture;
using qumo::testing::ScratchFile;
using qumo::testing::TempDirectory;
using qumo::testing::ThrownMessage;

using qumo::testing::kNaN;

// A one-column matrix (braced single-element rows are ambiguous for Armadillo).
arma::mat Column(std::initializer_list<double> values) { return arma::mat(arma::vec(values)); }
// Expected both as the origin of failures and as the text of the trace lines. It lists three
// parameters although the tests pass a fourth, the file for messages, so it has to be kept as a
// literal.
const std::string kMatrixOrigin = "qumo::hdf::ReadH5Matrix(const H5::DataSet &DataSet, int startIndex, int endIndex)";
// Failures of GetNoElements carry this origin too, as the test of reading in blocks checks.
const std::string kVectorOrigin = "qumo::hdf::ReadH5Vector(const H5::DataSet &DataSet, int startIndex, int endIndex)";
const std::string kNanOrigin = "qumo::hdf::ReplaceNaNs(arma::mat &data)";

// Each test gets its own file, so data set names can be used again from test to test.
class ReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    file = H5OpenFile(dir.File("r.h5"), H5F_ACC_TRUNC);
    // Each value equals its index, so a read of rows 2 to 4 must give 2, 3, 4 and an offset by one
    // shows at once.
    WriteH5DataSet(file, "/ten", arma::regspace<arma::vec>(0.0, 9.0));  // 0 .. 9
  }
  // Creates a data set of any rank without writing to it. Some tests write through the returned
  // handle; others leave it as it is to get a data set that declares elements but stores none.
  H5::DataSet Raw(const std::string& path, std::vector<hsize_t> dims) {
    return file->createDataSet(path, H5::PredType::NATIVE_DOUBLE,
                               H5::DataSpace(static_cast<int>(dims.size()), dims.data()));
  }
  // Stands before the file so that it outlives it on destruction.
  TempDirectory dir;
  std::shared_ptr<H5::H5File> file;
};

TEST_F(ReaderTest, MatrixRoundTripIsRowMajor) {
  const arma::mat m = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}};
  WriteH5DataSet(file, "/M/m", m);
  const H5::DataSet dataSet = file->openDataSet("/M/m");
  EXPECT_EQ(GetNoSamples(dataSet), 4);
  EXPECT_EQ(GetNoColumns(dataSet), 3);
  // A negative start means the first row and a negative end the last one, so -1, -1 reads
  // everything.
  EXPECT_TRUE(arma::approx_equal(ReadH5Matrix(dataSet, -1, -1, nullptr), m, "absdiff", 0.0));
  // Both ends are included: rows 1 to 2 are two rows.
  EXPECT_TRUE(arma::approx_equal(ReadH5Matrix(dataSet, 1, 2, nullptr), m.rows(1, 2), "absdiff", 0.0));
  EXPECT_TRUE(arma::approx_equal(ReadH5Matrix(file, "/M/m", 3, -1), m.rows(3, 3), "absdiff", 0.0));
  // Any negative start counts as row 0, not as an offset from the end; -5 to 0 gives just the
  // first row.
  EXPECT_TRUE(arma::approx_equal(ReadH5Matrix(file, "/M/m", -5, 0), m.rows(0, 0), "absdiff", 0.0));
}

// Long signals are read in blocks of rows: ranges that start, end and cross
// anywhere still give every element in its place.
TEST_F(ReaderTest, LongMatrixReadsWholeAndInRanges) {
  // An odd number of rows cannot be a whole number of even-sized blocks, so the last block is then
  // a partial one.
  const arma::uword rows = 100003, columns = 4;
  arma::mat m(rows, columns);
  for (arma::uword r = 0; r < rows; ++r) {
    for (arma::uword c = 0; c < columns; ++c) {
      // The value encodes its place, row 2 and column 3 giving 11, so a block put at the wrong
      // offset cannot pass. The largest, 400011, is exact in a double.
      m(r, c) = double(r * columns + c);
    }
  }
  WriteH5DataSet(file, "/M/long", m);
  const H5::DataSet dataSet = file->openDataSet("/M/long");
  // Besides the whole, these take off one row at each edge, straddle row 32768 with two rows,
  // start just before row 65536 and run to the end, and read the last row alone.
  const struct { int start, end; } ranges[] = {{-1, -1}, {1, 99999}, {32767, 32768}, {65535, 100002}, {100002, 100002}};
  for (const auto& range : ranges) {
    SCOPED_TRACE(std::to_string(range.start) + ".." + std::to_string(range.end));
    // Works out the expected rows independently of the reader, by the same rule: negative means
    // the first or the last row.
    const arma::uword first = range.start < 0 ? 0 : arma::uword(range.start);
    const arma::uword last = range.end < 0 ? rows - 1 : arma::uword(range.end);
    EXPECT_TRUE(arma::approx_equal(ReadH5Matrix(dataSet, range.start, range.end, nullptr), m.rows(first, last),
                                   "absdiff", 0.0));
  }
}

// Signed and unsigned integers in the file come back as doubles of the same value, through the
// matrix and the vector reader.
TEST_F(ReaderTest, IntegerDataSetsAreReadAsDouble) {
  WriteH5DataSet(file, "/i", arma::imat{{-1, 2}, {3, -4}});
  WriteH5DataSet(file, "/u", std::vector<unsigned>{7, 8, 9});
  EXPECT_TRUE(arma::approx_equal(ReadH5Matrix(file, "/i", -1, -1), arma::mat{{-1, 2}, {3, -4}}, "absdiff", 0.0));
  EXPECT_TRUE(arma::approx_equal(ReadH5Vector(file, "/u", -1, -1), arma::vec{7, 8, 9}, "absdiff", 0.0));
}

TEST_F(ReaderTest, OneDimensionalDataSetReadsAsOneColumn) {
  const H5::DataSet ten = file->openDataSet("/ten");
  EXPECT_EQ(GetNoSamples(ten), 10);
  // The size function answers 0 columns for a one-dimensional data set, although the matrix reader
  // returns one column for it. Code that sizes a matrix from this number has to allow for that.
  EXPECT_EQ(GetNoColumns(ten), 0);
  const arma::mat all = ReadH5Matrix(ten, -1, -1, nullptr);
  EXPECT_EQ(all.n_rows, 10u);
  EXPECT_EQ(all.n_cols, 1u);
  EXPECT_TRUE(arma::approx_equal(ReadH5Matrix(ten, 2, 4, nullptr), Column({2, 3, 4}), "absdiff", 0.0));
  EXPECT_TRUE(arma::approx_equal(ReadH5Vector(ten, 2, 4), arma::vec{2, 3, 4}, "absdiff", 0.0));
  // Equal start and end read one element, because the end is included.
  EXPECT_TRUE(arma::approx_equal(ReadH5Vector(ten, 9, 9), arma::vec{9}, "absdiff", 0.0));
  EXPECT_EQ(ReadH5Vector(ten, -1, -1).n_elem, 10u);
}

// Each reader enters and leaves under its own text, also when it returns early.
TEST_F(ReaderTest, TraceLinesNameEachReader) {
  // Four rows without columns: the reader returns early for it, which is one of the paths whose
  // leaving line is checked.
  WriteH5DataSet(file, "/noColumns", arma::mat(4, 0));
  const H5::DataSet ten = file->openDataSet("/ten");
  const H5::DataSet noColumns = file->openDataSet("/noColumns");
  // Holds calls rather than results, so that each reader runs only once its own log capture is in
  // place.
  const struct {
    const char* label;
    std::function<void()> call;
    std::string text;
  } cases[] = {
      {"samples", [&] { GetNoSamples(ten); }, "qumo::hdf::GetNoSamples(const H5::DataSet &DataSet)"},
      {"columns", [&] { GetNoColumns(ten); }, "qumo::hdf::GetNoColumns(const H5::DataSet &DataSet)"},
      {"matrix", [&] { ReadH5Matrix(ten, 2, 4, nullptr); }, kMatrixOrigin},
      {"matrix, empty request", [&] { ReadH5Matrix(ten, 5, 4, nullptr); }, kMatrixOrigin},
      {"matrix, no columns", [&] { ReadH5Matrix(noColumns, 1, 2, nullptr); }, kMatrixOrigin},
      {"vector", [&] { ReadH5Vector(ten, 2, 4); }, kVectorOrigin},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A new capture for each case, so the expected count of 1 covers that call alone.
    LogCapture log(2);
    c.call();
    // Exactly one, so a reader that logged its entry twice, or called another traced reader under
    // the same text, would fail.
    EXPECT_EQ(log.Count("Entering " + c.text), 1) << log.Text();
    EXPECT_EQ(log.Count("Leaving " + c.text), 1) << log.Text();
  }
  LogCapture log(2);
  const arma::mat none = ReadH5Matrix(noColumns, 1, 2, nullptr);
  // The two requested rows are kept in the shape even though there is nothing to read.
  EXPECT_EQ(none.n_rows, 2u);
  EXPECT_TRUE(
      log.Contains("One of the dimensions of the data set was 0. Leaving without reading anything from the file."));
}

struct RangeCase {
  int start;
  int end;
  const char* failure;  // nullptr: an empty read
};

// With ten rows, a request is empty when its start lies exactly one past its end, and an error
// when it lies further past. A negative end is replaced by 9 first: 10 to -1 is then empty, 11 to
// -1 is refused.
TEST_F(ReaderTest, RangesAtAndPastTheEdges) {
  // The order of the checks shows in the texts: 10 to 12 has both ends outside, and the start is
  // the one reported.
  const RangeCase cases[] = {
      {5, 4, nullptr},
      {3, 2, nullptr},
      {10, -1, nullptr},  // the end becomes the last row, just before the start
      {10, 12, "Error loading data set, specified start is past end of file."},
      {4, 2, "Error loading data set, specified start is later than specified end."},
      {0, 10, "Error loading data set, specified end is past end of file."},
      {-3, 10, "Error loading data set, specified end is past end of file."},
      {11, -1, "Error loading data set, specified start is past end of file."},
  };
  const H5::DataSet ten = file->openDataSet("/ten");
  for (const RangeCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.start) + ".." + std::to_string(c.end));
    if (c.failure == nullptr) {
      LogCapture log(2);
      const arma::mat m = ReadH5Matrix(ten, c.start, c.end, nullptr);
      EXPECT_EQ(m.n_rows, 0u);
      // An empty read still has the one column a one-dimensional data set is given.
      EXPECT_EQ(m.n_cols, 1u);
      EXPECT_EQ(ReadH5Vector(ten, c.start, c.end).n_elem, 0u);
      // Two lines, one from the matrix reader and one from the vector reader, both run under this
      // capture.
      EXPECT_EQ(log.Count("Number of points to read from the file is 0, so returning without reading data."), 2);
      continue;
    }
    const Message fromMatrix = ThrownMessage([&] { ReadH5Matrix(ten, c.start, c.end, nullptr); });
    EXPECT_EQ(fromMatrix.code, INVALID_ARGUMENT);
    // Both readers must give the same text for the same range; only the origin differs between
    // them.
    EXPECT_EQ(fromMatrix.specificMessage, c.failure);
    EXPECT_EQ(fromMatrix.origination, kMatrixOrigin);
    const Message fromVector = ThrownMessage([&] { ReadH5Vector(ten, c.start, c.end); });
    EXPECT_EQ(fromVector.code, INVALID_ARGUMENT);
    EXPECT_EQ(fromVector.specificMessage, c.failure);
    EXPECT_EQ(fromVector.origination, kVectorOrigin);
  }
  EXPECT_FALSE(H5LinkExists(file, "/Messages"));  // range failures are not written
}

// Covers sets with no rows, no columns or no elements. The shape returned depends on the request,
// and ranges that would be errors in a filled data set are accepted here.
TEST_F(ReaderTest, EmptyDataSets) {
  WriteH5DataSet(file, "/none", arma::mat(0, 3));
  WriteH5DataSet(file, "/noColumns", arma::mat(4, 0));
  const H5::DataSet none = file->openDataSet("/none");
  // An open end on zero rows gives a 0 x 0 matrix: the column count of 3 is lost.
  const arma::mat whole = ReadH5Matrix(none, 0, -1, nullptr);
  EXPECT_EQ(whole.n_rows, 0u);
  EXPECT_EQ(whole.n_cols, 0u);
  {
    LogCapture log(2);
    // Asking for row 0 explicitly is not refused, although there is none, and the result keeps its
    // 3 columns.
    const arma::mat first = ReadH5Matrix(none, 0, 0, nullptr);
    EXPECT_EQ(first.n_rows, 0u);
    EXPECT_EQ(first.n_cols, 3u);
    EXPECT_TRUE(log.Contains("Number of points in the file is 0, so returning without reading data."));
  }
  const arma::mat noColumns = ReadH5Matrix(file, "/noColumns", 1, 2);
  EXPECT_EQ(noColumns.n_rows, 2u);
  EXPECT_EQ(noColumns.n_cols, 0u);
  WriteH5DataSet(file, "/emptyVector", arma::vec());
  EXPECT_EQ(ReadH5Vector(file, "/emptyVector", -1, -1).n_elem, 0u);
  // An end of 3 is past the end of this data set, yet gives an empty vector instead of the range
  // failure a filled one gives.
  EXPECT_EQ(ReadH5Vector(file, "/emptyVector", 0, 3).n_elem, 0u);
  EXPECT_EQ(ReadH5Vector(file, "/noColumns", 0, 3).n_elem, 0u);
}

// A shape the reader cannot represent is the file's fault, INVALID_FILE, whereas a range outside
// the data is INVALID_ARGUMENT.
TEST_F(ReaderTest, WrongRankIsAnInvalidFile) {
  const double cubeValues[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  Raw("/cube", {2, 2, 2}).write(cubeValues, H5::PredType::NATIVE_DOUBLE);
  const Message thrown = ThrownMessage([&] { ReadH5Matrix(file, "/cube", -1, -1); });
  EXPECT_EQ(thrown.code, INVALID_FILE);
  EXPECT_EQ(thrown.origination, kMatrixOrigin);
  EXPECT_EQ(thrown.specificMessage,
            "Dimensions of array (3) was neither 1 (vector) nor 2 (matrix). Can only read vectors and matrices from "
            "HDF files.");

  WriteH5DataSet(file, "/wide", arma::mat(5, 3, arma::fill::ones));
  const Message vector = ThrownMessage([&] { ReadH5Vector(file, "/wide", -1, -1); });
  EXPECT_EQ(vector.code, INVALID_FILE);
  EXPECT_EQ(vector.origination, kVectorOrigin);
  // The number at the end of the text is the rank, 2, not the 3 columns.
  EXPECT_EQ(vector.specificMessage, "Trying to read a vector, but found that the array had more than one dimension: 2");

  // The size functions answer for the first two dimensions only.
  const H5::DataSet cube = file->openDataSet("/cube");
  EXPECT_EQ(GetNoSamples(cube), 2);
  EXPECT_EQ(GetNoColumns(cube), 2);

  // A scalar has rank 0, with no dimension to take rows from, so both readers refuse it.
  file->createDataSet("/scalar", H5::PredType::NATIVE_DOUBLE, H5::DataSpace(H5S_SCALAR));
  EXPECT_EQ(ThrownMessage([&] { ReadH5Matrix(file, "/scalar", -1, -1); }).code, INVALID_FILE);
  EXPECT_EQ(ThrownMessage([&] { ReadH5Vector(file, "/scalar", -1, -1); }).code, INVALID_FILE);
}

// Declared sizes a damaged file can hold are refused, naming the data set,
// before memory is asked for them: dimensions beyond what an int addresses,
// and a contiguous block smaller than the dimensions declare (here one that
// was never written).
TEST_F(ReaderTest, DeclaredSizesBeyondWhatIsStoredAreRefusedBeforeReading) {
  // 4294967299 keeps only 3 in its lower 32 bits. Narrowed to an int it would look like a
  // plausible small size, so the check has to come before the conversion.
  const hsize_t kBeyondInt = (hsize_t{1} << 32) + 3;
  // The path is part of the expected text, so each case needs its own; the reason is the part that
  // follows it.
  struct SizeCase {
    const char* path;
    std::vector<hsize_t> dims;
    std::string reason;
  };
  // The first two fail on a single dimension. The last two have dimensions an int can hold and
  // fail on storage: 48 x 65536 doubles would need 25165824 bytes and none are stored.
  const SizeCase cases[] = {
      {"/longStamps", {kBeyondInt}, "declares a dimension of 4294967299 elements, more than can be read."},
      {"/wideSignal", {48, hsize_t{1} << 40}, "declares a dimension of 1099511627776 elements, more than can be read."},
      {"/unwritten", {48, 65536}, "declares 48 x 65536 elements but stores 0 bytes."},
      {"/unwrittenStamps", {1000}, "declares 1000 elements but stores 0 bytes."},
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.path);
    // Nothing is written, and HDF5 by default puts off allocating contiguous storage until the
    // first write, hence the 0 bytes.
    Raw(c.path, c.dims);
    const std::string expected = std::string("Error loading data set, the data set ") + c.path + " " + c.reason;
    const H5::DataSet dataSet = file->openDataSet(c.path);
    const Message matrix = ThrownMessage([&] { ReadH5Matrix(dataSet, -1, -1, nullptr); });
    EXPECT_EQ(matrix.code, INVALID_FILE);
    EXPECT_EQ(matrix.origination, kMatrixOrigin);
    EXPECT_EQ(matrix.specificMessage, expected);
    // The vector reader refuses two long dimensions for another reason, so only one-dimensional
    // cases go through it.
    if (c.dims.size() == 1) {
      // Three elements would be a small read, but the refusal looks at the declared size of the
      // data set, not at the request.
      const Message vector = ThrownMessage([&] { ReadH5Vector(dataSet, 0, 2); });
      EXPECT_EQ(vector.code, INVALID_FILE);
      EXPECT_EQ(vector.specificMessage, expected);
    }
  }
  // The size functions answer in int: a larger size is refused, not wrapped.
  const Message samples = ThrownMessage([&] { GetNoSamples(file->openDataSet("/longStamps")); });
  EXPECT_EQ(samples.code, INVALID_FILE);
  EXPECT_EQ(samples.specificMessage,
            "Error loading data set, the data set /longStamps declares a dimension of 4294967299 elements, more than "
            "can be read.");
  EXPECT_EQ(ThrownMessage([&] { GetNoColumns(file->openDataSet("/wideSignal")); }).code, INVALID_FILE);
  // The 65536 columns would fit an int; the size function refuses all the same, because it checks
  // the stored bytes too.
  EXPECT_EQ(ThrownMessage([&] { GetNoColumns(file->openDataSet("/unwritten")); }).specificMessage,
            "Error loading data set, the data set /unwritten declares 48 x 65536 elements but stores 0 bytes.");
}

// What a size the checks did not foresee leaves of the matrix library is a
// coded failure naming the item, never its exception. Memory exhaustion is
// not the file's: std::bad_alloc leaves as it is, and so does an HDF5
// failure after which the thread noted an allocation failure.
TEST(GuardedAccess, SizesTheMatrixLibraryRefusesAreInvalidFilesAndExhaustionLeavesAsStdBadAlloc) {
  // 2^40 x 2^40 is 2^80 elements, more than a 64-bit count can hold, so Armadillo rejects the size
  // itself before any memory is asked for.
  const arma::uword kHuge = arma::uword{1} << 40;
  const Message tooLarge =
      ThrownMessage([&] { internal::Guarded("reader", "the data set /x", [&] { return arma::mat(kHuge, kHuge); }); });
  EXPECT_EQ(tooLarge.code, INVALID_FILE);
  EXPECT_EQ(tooLarge.origination, "reader");
  // A search anchored at position 0 tests the beginning only. What follows is the matrix library's
  // own text, which is not fixed here.
  EXPECT_EQ(tooLarge.specificMessage.rfind("Reading the data set /x failed: its stored size was refused: ", 0), 0u)
      << tooLarge.specificMessage;
  // The return type is spelled out because a lambda that only throws would otherwise return void.
  EXPECT_THROW(internal::Guarded("reader", "the data set /y", []() -> int { throw std::bad_alloc(); }), std::bad_alloc);
  // Builds two reads that throw the same HDF5 exception and differ only in whether exhaustion was
  // noted first, so the note alone decides the outcome.
  const auto failingRead = [](bool exhausted) {
    return [exhausted]() -> int {
      if (exhausted) {
        // Has to come before the throw and inside the guarded call, since what counts is a note
        // made during the read.
        NoteMemoryExhaustion();
      }
      throw H5::DataSetIException("H5Dread", "can't read data");
    };
  };
  EXPECT_EQ(ThrownMessage([&] { internal::Guarded("reader", "the data set /z", failingRead(false)); }).code,
            H5_EXCEPTION_CAUGHT);
  // The same exception as in the check above now leaves as std::bad_alloc, so a caller does not
  // blame the file.
  EXPECT_THROW(internal::Guarded("reader", "the data set /z", failingRead(true)), std::bad_alloc);
}

// A declared size the machine's memory cannot hold is only a damaged file's,
// refused before anything is asked of the allocator (so no exhaustion is
// noted); a read of a size that fits which finds no memory is the run's
// exhaustion, never the file's fault.
TEST_F(ReaderTest, SizesBeyondTheMachinesMemoryAreDamageAndAFailedReadOfOneThatFitsIsExhaustion) {
  // 2^30 x 2^20 doubles are 2^53 bytes. Each dimension alone fits an int, so the check on single
  // dimensions lets the size through to the one on memory.
  const hsize_t dims[2] = {hsize_t{1} << 30, hsize_t{1} << 20};
  const hsize_t chunk[2] = {1024, 16};
  H5::DSetCreatPropList chunked;
  // Chunks keep the check on contiguous storage out of the way; with that layout the failure would
  // be about 0 stored bytes and the memory check would not be reached.
  chunked.setChunk(2, chunk);
  file->createDataSet("/unwrittenChunks", H5::PredType::NATIVE_DOUBLE, H5::DataSpace(2, dims), chunked);
  // Taken before the refused read and compared after it: the count may not move, as damage in a
  // file must not pass for exhaustion.
  const std::uint64_t before = MemoryExhaustionCount();
  const Message beyond = ThrownMessage([&] { ReadH5Matrix(file->openDataSet("/unwrittenChunks"), -1, -1, nullptr); });
  EXPECT_EQ(beyond.code, INVALID_FILE);
  EXPECT_EQ(beyond.origination, kMatrixOrigin);
  EXPECT_EQ(beyond.specificMessage,
            "Reading the data set /unwrittenChunks failed: its stored size does not fit in memory.");
  EXPECT_EQ(MemoryExhaustionCount(), before);

  WriteH5DataSet(file, "/wide", arma::mat(40, 3, arma::fill::ones));
  // Three ways into the readers: a matrix by path, a partial range from an open data set, and a
  // vector by path.
  const std::function<void()> reads[] = {
      [&] { ReadH5Matrix(file, "/wide", -1, -1); },
      [&] { ReadH5Matrix(file->openDataSet("/wide"), 2, 30, nullptr); },
      [&] { ReadH5Vector(file, "/ten", 1, 8); },
  };
  for (const std::function<void()>& read : reads) {
    EXPECT_EQ(testing::FailuresNotLetThrough(read, testing::AllocationsSpreadOver(read)), std::vector<std::uint64_t>{});
  }
}

// The HDF5 library's own buffers come from malloc: here a read of ten
// elements of one large compressed chunk, in a child process whose address
// space leaves no room to decompress it. The library reports the failed
// allocation on its error stack; the reader lets it out as exhaustion.
TEST_F(ReaderTest, TheHdf5LibrarysOwnAllocationFailureLeavesAsStdBadAlloc) {
  if (testing::SanitizedBuild()) {
    GTEST_SKIP() << "the address sanitizer reserves terabytes of address space: no limit can hold it";
  }
  const hsize_t kElements = hsize_t{1} << 22;  // 32 MiB of doubles in one chunk
  H5::DSetCreatPropList compressed;
  // The chunk is as long as the data set, so even a read of ten elements needs all of it
  // decompressed.
  compressed.setChunk(1, &kElements);
  compressed.setDeflate(1);
  H5::DataSet chunk =
      file->createDataSet("/oneChunk", H5::PredType::NATIVE_DOUBLE, H5::DataSpace(1, &kElements), compressed);
  chunk.write(arma::vec(kElements, arma::fill::zeros).memptr(), H5::PredType::NATIVE_DOUBLE);
  // Writes the buffered data out before the fork, so that the child does not start with changes
  // still pending.
  file->flush(H5F_SCOPE_LOCAL);
  // Shows that the same read succeeds without a limit, so a failure in the child comes from the
  // limit.
  EXPECT_EQ(ReadH5Vector(chunk, 0, 9).n_elem, 10u) << "the read itself is sound";

  // These are the child's exit statuses, and the text of the last check lists them by number; a
  // change in order has to be made there too.
  enum Outcome { kExhaustion = 0, kReturned, kMessage, kOther, kNotNoted, kNoLimit };
  // The address space limit lasts for the process, so it is set in a child and the other tests
  // keep their memory.
  const pid_t child = fork();
  if (child == 0) {
    // The margin holds what the read needs besides the chunk.
    if (!testing::LeaveOnlyMemory(std::uint64_t{4} << 20)) {
      // _exit skips destructors and exit handlers, so the child does not close the file or remove
      // the directory it shares with the parent.
      _exit(kNoLimit);
    }
    const std::uint64_t before = MemoryExhaustionCount();
    try {
      ReadH5Vector(chunk, 0, 9);
      _exit(kReturned);
    } catch (const std::bad_alloc&) {
      // The type of the exception is not enough: the exhaustion must have been counted as well, or
      // the run would not know of it.
      _exit(MemoryExhaustionCount() > before ? kExhaustion : kNotNoted);
    } catch (const Message&) {
      // A message here would mean the reader blamed the file for the lack of memory.
      _exit(kMessage);
    } catch (...) {
      _exit(kOther);
    }
  }
  // Only the parent gets here, as each branch of the child exits. A failed fork returns -1, passes
  // the test for 0 and is caught by this line.
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // The exit status is only meaningful after a normal exit; a child killed by a signal is reported
  // here instead.
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), kExhaustion)
      << "0 exhaustion, 1 returned, 2 message, 3 other, 4 not noted, 5 no limit";
}

// A vector may be stored with any rank as long as at most one dimension is longer than 1; the
// range then runs along that dimension.
TEST_F(ReaderTest, VectorAlongTheOnlyLongDimension) {
  WriteH5DataSet(file, "/row", arma::mat{{1, 2, 3, 4, 5}});  // 1 x 5
  WriteH5DataSet(file, "/column", Column({1, 2, 3}));        // 3 x 1
  const double values[4] = {6, 7, 8, 9};
  // Rank 3, which the matrix reader refuses, but with one long dimension the four values are still
  // a vector.
  Raw("/deep", {1, 4, 1}).write(values, H5::PredType::NATIVE_DOUBLE);
  EXPECT_TRUE(arma::approx_equal(ReadH5Vector(file, "/row", -1, -1), arma::vec{1, 2, 3, 4, 5}, "absdiff", 0.0));
  EXPECT_TRUE(arma::approx_equal(ReadH5Vector(file, "/row", 1, 3), arma::vec{2, 3, 4}, "absdiff", 0.0));
  EXPECT_TRUE(arma::approx_equal(ReadH5Vector(file, "/column", 1, -1), arma::vec{2, 3}, "absdiff", 0.0));
  EXPECT_TRUE(arma::approx_equal(ReadH5Vector(file, "/deep", 2, 3), arma::vec{8, 9}, "absdiff", 0.0));
  // A 1 x 1 data set has no long dimension to follow and must still give its one element.
  WriteH5DataSet(file, "/one", Column({42}));
  EXPECT_TRUE(arma::approx_equal(ReadH5Vector(file, "/one", -1, -1), arma::vec{42}, "absdiff", 0.0));
}

// Long stamps are read block by block through one buffer: the elements
// counted first must be what a whole read gives, refused as it is refused.
TEST_F(ReaderTest, VectorCountedAndReadInBlocksIntoOneBuffer) {
  WriteH5DataSet(file, "/row", arma::mat{{1, 2, 3, 4, 5}});  // 1 x 5
  WriteH5DataSet(file, "/column", Column({1, 2, 3}));        // 3 x 1
  WriteH5DataSet(file, "/emptyVector", arma::vec());
  WriteH5DataSet(file, "/noColumns", arma::mat(4, 0));
  for (const char* path : {"/ten", "/row", "/column", "/emptyVector", "/noColumns"}) {
    SCOPED_TRACE(path);
    const H5::DataSet dataSet = file->openDataSet(path);
    const arma::vec whole = ReadH5Vector(dataSet, 0, -1);
    // Stops the case on a difference, since the blocks below are laid out by this length.
    ASSERT_EQ(GetNoElements(dataSet), whole.n_elem);
    arma::vec block;
    arma::vec joined;
    // Blocks of three: /ten is read as 0-2, 3-5, 6-8 and 9-9. For the empty sets the body does not
    // run, so the unsigned length minus one below never wraps around.
    for (arma::uword from = 0; from < whole.n_elem; from += 3) {
      // Cuts the last block at the final element, for /ten from 11 to 9, because an end past the
      // data is an error.
      const arma::uword to = std::min<arma::uword>(from + 2, whole.n_elem - 1);
      ReadH5Vector(dataSet, static_cast<int>(from), static_cast<int>(to), block);
      joined = arma::join_cols(joined, block);
    }
    EXPECT_TRUE(arma::approx_equal(joined, whole, "absdiff", 0.0));
  }
  // Three refusals of different kinds: two long dimensions, no dimension, and declared elements
  // that were never stored.
  WriteH5DataSet(file, "/wide", arma::mat(5, 3, arma::fill::ones));
  file->createDataSet("/scalar", H5::PredType::NATIVE_DOUBLE, H5::DataSpace(H5S_SCALAR));
  Raw("/unwrittenStamps", {1000});
  for (const char* path : {"/wide", "/scalar", "/unwrittenStamps"}) {
    SCOPED_TRACE(path);
    const H5::DataSet dataSet = file->openDataSet(path);
    const Message counted = ThrownMessage([&] { GetNoElements(dataSet); });
    const Message read = ThrownMessage([&] { ReadH5Vector(dataSet, 0, -1); });
    EXPECT_EQ(counted.code, read.code);
    // The count reports under the vector reader's origin instead of its own, so a failure reads
    // the same whichever call meets it first.
    EXPECT_EQ(counted.origination, kVectorOrigin);
    EXPECT_EQ(counted.specificMessage, read.specificMessage);
  }
  // A buffer read into keeps no element of a longer read before it.
  arma::vec buffer;
  // Ten elements, then two, then none through one buffer: its length has to follow each read, or
  // old values would remain behind the new ones.
  ReadH5Vector(file->openDataSet("/ten"), 0, 9, buffer);
  ReadH5Vector(file->openDataSet("/ten"), 8, 9, buffer);
  EXPECT_TRUE(arma::approx_equal(buffer, arma::vec{8, 9}, "absdiff", 0.0));
  ReadH5Vector(file->openDataSet("/emptyVector"), 0, -1, buffer);
  EXPECT_EQ(buffer.n_elem, 0u);
}

TEST_F(ReaderTest, ReadingByPath) {
  // Without a file, reading by path gives an empty result and no failure.
  EXPECT_EQ(ReadH5Matrix(nullptr, "/ten", -1, -1).n_elem, 0u);
  EXPECT_EQ(ReadH5Vector(nullptr, "/ten", -1, -1).n_elem, 0u);
  // The unary plus turns both lambdas into plain function pointers; as closures they would have
  // different types and could not share one list.
  for (const auto& read : {+[](std::shared_ptr<H5::H5File> f) { ReadH5Matrix(f, "/missing", -1, -1); },
                           +[](std::shared_ptr<H5::H5File> f) { ReadH5Vector(f, "/missing", -1, -1); }}) {
    LogCapture log(8);
    const Message thrown = ThrownMessage([&] { read(file); });
    EXPECT_EQ(thrown.code, INVALID_FILE);
    EXPECT_EQ(thrown.specificMessage, "Assertion check failed.");
    // The failure's own text does not name the path, so the log is where a user finds which
    // location was missing.
    EXPECT_TRUE(log.Contains("location = /missing"));
  }
  // The origin names a file name parameter although the call passes an open file; the text is
  // compared as it stands.
  EXPECT_EQ(ThrownMessage([&] { ReadH5Matrix(file, "/missing", -1, -1); }).origination,
            "arma::mat qumo::hdf::ReadH5Matrix(const std::string &filename, const std::string &location, int "
            "startIndex, int endIndex)");
  EXPECT_EQ(ThrownMessage([&] { ReadH5Vector(file, "/missing", -1, -1); }).origination,
            "arma::vec qumo::hdf::ReadH5Vector(const std::string &filename, const std::string &location, int "
            "startIndex, int endIndex)");
  EXPECT_FALSE(H5LinkExists(file, "/Messages"));
}

// A closed data set is reported as INVALID_OBJECT by each reader and size function tried here, and
// only the matrix reader is given a file to record it in.
TEST_F(ReaderTest, ClosedDataSetIsAnInvalidObjectWrittenToTheGivenFile) {
  H5::DataSet closed = file->openDataSet("/ten");
  closed.close();
  auto output = H5OpenFile(dir.File("out.h5"), H5F_ACC_TRUNC);
  const Message thrown = ThrownMessage([&] { ReadH5Matrix(closed, -1, -1, output); });
  EXPECT_EQ(thrown.code, INVALID_OBJECT);
  EXPECT_EQ(AttributeDouble(*output, "/Messages/INVALID_OBJECT", "count"), 1.0);
  EXPECT_EQ(ThrownMessage([&] { ReadH5Vector(closed, -1, -1); }).code, INVALID_OBJECT);
  EXPECT_EQ(ThrownMessage([&] { GetNoSamples(closed); }).code, INVALID_OBJECT);
  EXPECT_EQ(ThrownMessage([&] { GetNoColumns(closed); }).code, INVALID_OBJECT);
  // Still 1: the three later failures had no output file and were not added to the one used
  // before.
  EXPECT_EQ(AttributeDouble(*output, "/Messages/INVALID_OBJECT", "count"), 1.0);
}

// --- NaN repair -------------------------------------------------------------

std::vector<std::string> NanReports(const H5::H5File& f) {
  std::vector<std::string> texts;
  const std::string group = "/Messages/NANS_IN_SENSOR_DATA";
  // Each report is a group of its own below the message's name, with its text and origin as
  // attributes.
  for (const std::string& occurrence : GroupMembers(f, group)) {
    texts.push_back(AttributeString(f, group + "/" + occurrence, "specificMessage"));
    // EXPECT and not ASSERT, because an ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(AttributeString(f, group + "/" + occurrence, "origination"), kNanOrigin);
  }
  return texts;
}

struct NanCase {
  const char* label;
  arma::mat data;
  arma::mat repaired;
  std::vector<std::string> reports;  // in the order written
};

// The report counts the NaNs that were replaced, and of them those that
// followed another NaN; a column of NaNs only is left, with its own warning.
TEST(ReplaceNaNs, FixturesLeadingInnerAndWholeColumn) {
  // Begins with a space, since the tests put the count in front: "Detected 3" and then this text.
  const std::string kAll =
      " NaNs in the recording file. This is an entire column of data so the NaNs cannot be "
      "removed by interpolation of good values.";
  const std::string kForward =
      " sequential NaNs in the recording file. Interpolated last sample forward for each "
      "of them.";
  // In the first case column 0 has NaNs in rows 0, 2 and 3. Row 0 takes the 1 after it, rows 2 and
  // 3 hold the 1 before them: 3 replaced, and only row 3 follows another NaN. Where a whole column
  // is NaN, its warning comes before the total, and its values are not in that total.
  const NanCase cases[] = {
      {"leading and inner",
       {{kNaN, 10}, {1, 20}, {kNaN, 30}, {kNaN, 40}, {4, 50}},
       {{1, 10}, {1, 20}, {1, 30}, {1, 40}, {4, 50}},
       {"Detected 3 NaNs and 1" + kForward}},
      {"whole column", Column({kNaN, kNaN, kNaN}), Column({kNaN, kNaN, kNaN}), {"Detected 3" + kAll}},
      {"whole column after a repaired one",
       {{kNaN, kNaN}, {2, kNaN}},
       {{2, kNaN}, {2, kNaN}},
       {"Detected 2" + kAll, "Detected 1 NaNs and 0" + kForward}},
      {"trailing", {{1, 2}, {kNaN, 3}, {kNaN, kNaN}}, {{1, 2}, {1, 3}, {1, 3}}, {"Detected 3 NaNs and 1" + kForward}},
      {"clean", {{1, 2}, {3, 4}}, {{1, 2}, {3, 4}}, {}},
      {"no rows", arma::mat(0, 2), arma::mat(0, 2), {}},
  };
  for (const NanCase& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchFile scratch;
    auto file = scratch.handle();
    // A copy, because the repair works in place and the table is const.
    arma::mat data = c.data;
    ReplaceNaNs(data, file);
    ExpectNear(data, c.repaired, 0.0);
    if (c.reports.empty()) {
      // Data without NaNs must leave no trace in the file, not even an empty message group.
      EXPECT_FALSE(H5LinkExists(file, "/Messages"));
    } else {
      EXPECT_EQ(NanReports(*file), c.reports);
    }
  }
}

// Runs of known lengths at the start, inside and at the end of a column: a
// run of k NaNs is k replaced values, k - 1 of them after another NaN.
TEST(ReplaceNaNs, CountsRunsOfKnownLengths) {
  // Runs must lie within the 30 rows and have a length of at least 1. They may not touch, since
  // two adjoining runs would count as one, with one follower more than computed here.
  struct Run {
    arma::uword start;
    arma::uword length;
  };
  const struct {
    const char* label;
    std::vector<Run> runs;
  } cases[] = {
      {"one leading run of 4", {{0, 4}}},
      {"single NaNs apart", {{3, 1}, {7, 1}, {11, 1}}},
      {"runs of 2, 5 and 1", {{2, 2}, {8, 5}, {19, 1}}},
      {"a leading, an inner and a trailing run", {{0, 3}, {10, 6}, {25, 5}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Element i holds i + 1, so a repaired value tells which row it was taken from.
    const arma::vec clean = arma::regspace<arma::vec>(1.0, 30.0);
    arma::mat data(clean);
    arma::uword nans = 0;
    arma::uword followers = 0;
    for (const Run& run : c.runs) {
      data.rows(run.start, run.start + run.length - 1).fill(kNaN);
      nans += run.length;
      // Runs of 2, 5 and 1 give 8 NaNs and 1 + 4 + 0 = 5 followers.
      followers += run.length - 1;
    }
    ScratchFile scratch;
    auto file = scratch.handle();
    ReplaceNaNs(data, file);
    EXPECT_TRUE(data.is_finite());
    // A leading run of 4 must hold the value of row 4, which is 5; a run that starts at row 8 must
    // hold that of row 7, which is 8.
    for (const Run& run : c.runs) {
      // The value held over the run: the one before it, or the one after a leading run.
      const double held = run.start == 0 ? clean(run.length) : clean(run.start - 1);
      EXPECT_TRUE(arma::all(data.rows(run.start, run.start + run.length - 1).col(0) == held));
    }
    // One report sums up all the runs of the repair, instead of one for each run.
    EXPECT_EQ(NanReports(*file),
              std::vector<std::string>{"Detected " + std::to_string(nans) + " NaNs and " + std::to_string(followers) +
                                       " sequential NaNs in the recording file. Interpolated last "
                                       "sample forward for each of them."});
  }
}

// Without a file the messages still reach the log: a column of NaNs only as a warning, repaired
// values as an error.
TEST(ReplaceNaNs, WarningAndReportLevelsAndNoFile) {
  arma::mat data = Column({kNaN, kNaN});
  LogCapture log(4);
  ReplaceNaNs(data, nullptr);
  EXPECT_TRUE(log.Contains("WARNING : Message NANS_IN_SENSOR_DATA from " + kNanOrigin + " because Detected 2 NaNs"));
  // Has to stand before the second repair, which writes just such an error line into the same
  // capture.
  EXPECT_FALSE(log.Contains("ERROR : Message NANS_IN_SENSOR_DATA"));
  arma::mat inner = Column({1, kNaN, kNaN});
  ReplaceNaNs(inner, nullptr);
  EXPECT_TRUE(
      log.Contains("ERROR : Message NANS_IN_SENSOR_DATA from " + kNanOrigin + " because Detected 2 NaNs and 1"));
}

TEST_F(ReaderTest, MatrixReaderRepairsAndReportsToTheGivenFileOnly) {
  WriteH5DataSet(file, "/nan", arma::mat{{kNaN, 1}, {2, kNaN}});
  auto output = H5OpenFile(dir.File("out.h5"), H5F_ACC_TRUNC);
  const arma::mat repaired = ReadH5Matrix(file->openDataSet("/nan"), -1, -1, output);
  // Column 0 starts with a NaN and takes the 2 below it; column 1 ends with one and holds the 1
  // above it.
  EXPECT_TRUE(arma::approx_equal(repaired, arma::mat{{2, 1}, {2, 1}}, "absdiff", 0.0));
  EXPECT_EQ(NanReports(*output), std::vector<std::string>{"Detected 2 NaNs and 0 sequential NaNs in the recording "
                                                          "file. Interpolated last sample forward for each of them."});
  // By path: repaired too, but the report goes to no file.
  EXPECT_TRUE(arma::approx_equal(ReadH5Matrix(file, "/nan", -1, -1), arma::mat{{2, 1}, {2, 1}}, "absdiff", 0.0));
  EXPECT_FALSE(H5LinkExists(file, "/Messages"));
  // The vector reader leaves NaNs alone.
  WriteH5DataSet(file, "/nanVector", arma::vec{kNaN, 1});
  // Reading the same kind of data as a vector keeps the NaN in element 0, so callers of the vector
  // reader have to deal with it themselves.
  EXPECT_TRUE(std::isnan(ReadH5Vector(file, "/nanVector", -1, -1)[0]));
}

}  // namespace
}  // namespace qumo::hdf

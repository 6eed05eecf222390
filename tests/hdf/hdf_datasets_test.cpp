/*
 * Checks how Armadillo matrices and columns and plain standard vectors turn into HDF5 data sets:
 * their dimensions, element order, stored type and layout, and what becomes of an object already
 * at the path. Armadillo holds a matrix column by column while the file has to hold it row by row,
 * so the tests compare the stored sequence as well as the shape. Values at the limits of their
 * types show whether a conversion on the way loses bits or signs. Separate tests cover a null
 * file, where nothing is written, and several threads that each write to a file of their own.
 */
#include "hdf/hdf_datasets.h"

#include <H5Cpp.h>
#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "foundation/message.h"
#include "hdf/hdf_file.h"
#include "support/hdf_read_back.h"
#include "support/log_capture.h"
#include "support/temp_directory.h"

namespace qumo::hdf {
namespace {

using qumo::testing::DataSetDims;
using qumo::testing::DataSetDoubles;
using qumo::testing::DataSetInt64;
using qumo::testing::DataSetUInt64;
using qumo::testing::GroupMembers;
using qumo::testing::TempDirectory;

class DataSetWriterTest : public ::testing::Test {
 protected:
  void SetUp() override { file = H5OpenFile(dir.File("d.h5"), H5F_ACC_TRUNC); }
  H5::DataType StoredType(const std::string& path) { return file->openDataSet(path).getDataType(); }
  TempDirectory dir;
  std::shared_ptr<H5::H5File> file;
};

TEST_F(DataSetWriterTest, DoubleMatrixIsStoredRowMajor) {
  // In memory these elements lie as 1, 4, 2, 5, 3, 6; the file has to give them back as 1 to 6.
  const arma::mat m = {{1.0, 2.0, 3.0}, {4.0, 5.0, 6.0}};
  WriteH5DataSet(file, "/A/B/x", m);
  EXPECT_EQ(GroupMembers(*file, "/A"), std::vector<std::string>{"B"});
  EXPECT_EQ(GroupMembers(*file, "/A/B"), std::vector<std::string>{"x"});
  EXPECT_EQ(DataSetDims(*file, "/A/B/x"), (std::vector<hsize_t>{2, 3}));
  EXPECT_EQ(DataSetDoubles(*file, "/A/B/x"), (std::vector<double>{1, 2, 3, 4, 5, 6}));
  EXPECT_TRUE(StoredType("/A/B/x") == H5::PredType::NATIVE_DOUBLE);
  // A small data set keeps its values in its header.
  const H5::DSetCreatPropList plist = file->openDataSet("/A/B/x").getCreatePlist();
  EXPECT_EQ(plist.getLayout(), H5D_COMPACT);
}

TEST_F(DataSetWriterTest, LongMatrixIsContiguousAndRowMajorAcrossWriteBlocks) {
  // More rows than one block of the row-major conversion, and a ragged last
  // block.
  const arma::uword rows = 70001;
  arma::mat m(rows, 3);
  for (arma::uword r = 0; r < rows; ++r) {
    for (arma::uword c = 0; c < 3; ++c) {
      // Each value names its own place, since c stays below 10: row 40000, column 1 holds 400001.
      // An element stored in the wrong place therefore cannot pass for the right one.
      m(r, c) = 10.0 * static_cast<double>(r) + static_cast<double>(c);
    }
  }
  WriteH5DataSet(file, "/long", m);
  EXPECT_EQ(DataSetDims(*file, "/long"), (std::vector<hsize_t>{rows, 3}));
  const std::vector<double> stored = DataSetDoubles(*file, "/long");
  // Fatal on purpose: the loop below indexes by the expected size and would read past the end of a
  // shorter vector.
  ASSERT_EQ(stored.size(), 3 * rows);
  // A stride of 997 samples 71 rows and keeps the test quick. It ends at row 69790, so the last
  // row gets its own check after the loop.
  for (arma::uword r = 0; r < rows; r += 997) {
    for (arma::uword c = 0; c < 3; ++c) {
      ASSERT_EQ(stored[3 * r + c], m(r, c)) << r << ", " << c;
    }
  }
  EXPECT_EQ(stored.back(), m(rows - 1, 2));
  // Compact storage lives in the object header and is limited to less than 64 KB; these 70001 x 3
  // doubles take about 1.7 MB.
  EXPECT_EQ(file->openDataSet("/long").getCreatePlist().getLayout(), H5D_CONTIGUOUS);

  // Negated so that the integer path also carries signs; element (40000, 1) becomes -400001.
  const arma::imat integers = arma::conv_to<arma::imat>::from(-m);
  WriteH5DataSet(file, "/longIntegers", integers);
  const std::vector<long long> storedIntegers = DataSetInt64(*file, "/longIntegers");
  ASSERT_EQ(storedIntegers.size(), 3 * rows);
  EXPECT_EQ(storedIntegers[3 * 40000 + 1], integers(40000, 1));
  EXPECT_EQ(storedIntegers.back(), integers(rows - 1, 2));
}

TEST_F(DataSetWriterTest, IntegerMatricesKeepSignAndWidth) {
  // The smallest signed value has no positive counterpart, so it would not survive a detour
  // through its magnitude.
  const arma::imat signedValues = {{-1, 2}, {std::numeric_limits<arma::sword>::min(), 4}, {5, -6}};
  WriteH5DataSet(file, "/i", signedValues);
  EXPECT_EQ(DataSetDims(*file, "/i"), (std::vector<hsize_t>{3, 2}));
  EXPECT_EQ(DataSetInt64(*file, "/i"),
            (std::vector<long long>{-1, 2, std::numeric_limits<long long>::min(), 4, 5, -6}));
  EXPECT_TRUE(StoredType("/i") == H5::PredType::STD_I64LE);

  // The largest 64-bit value is not representable as a double and would be rounded if the writer
  // went through one.
  const arma::umat unsignedValues = {{std::numeric_limits<arma::uword>::max(), 1, 2}};
  {
    qumo::testing::LogCapture log(2);
    WriteH5DataSet(file, "/u", unsignedValues);
    EXPECT_TRUE(log.Contains(
        "Entering qumo::hdf::WriteH5DataSet(H5::H5File &h5File, const std::string &location, const arma::umat &data)"));
    EXPECT_TRUE(log.Contains(
        "Leaving  qumo::hdf::WriteH5DataSet(H5::H5File &h5File, const std::string &location, const arma::umat &data)"));
  }
  EXPECT_EQ(DataSetDims(*file, "/u"), (std::vector<hsize_t>{1, 3}));
  EXPECT_EQ(DataSetUInt64(*file, "/u"), (std::vector<unsigned long long>{~0ull, 1, 2}));
  EXPECT_TRUE(StoredType("/u") == H5::PredType::STD_U64LE);
}

TEST_F(DataSetWriterTest, ColumnsOfEveryType) {
  WriteH5DataSet(file, "/vec", arma::vec{0.5, -1.5, 1e300});
  WriteH5DataSet(file, "/uvec", arma::uvec{0, 7, std::numeric_limits<arma::uword>::max()});
  WriteH5DataSet(file, "/ivec", arma::ivec{-3, 0, 3});
  // Widened from 32 to 64 bits without a sign: 4294967295 must stay that number and not turn into
  // all ones.
  WriteH5DataSet(file, "/unsigned", std::vector<unsigned>{std::numeric_limits<unsigned>::max(), 1});
  // Here the sign has to be carried along, so that the smallest int is still -2147483648 in 64
  // bits.
  WriteH5DataSet(file, "/int", std::vector<int>{-1, std::numeric_limits<int>::min()});

  // A column is stored with one dimension, not as a matrix of n x 1.
  EXPECT_EQ(DataSetDims(*file, "/vec"), std::vector<hsize_t>{3});
  EXPECT_EQ(DataSetDoubles(*file, "/vec"), (std::vector<double>{0.5, -1.5, 1e300}));
  EXPECT_EQ(DataSetUInt64(*file, "/uvec"), (std::vector<unsigned long long>{0, 7, ~0ull}));
  EXPECT_EQ(DataSetInt64(*file, "/ivec"), (std::vector<long long>{-3, 0, 3}));
  EXPECT_EQ(DataSetUInt64(*file, "/unsigned"), (std::vector<unsigned long long>{4294967295ull, 1}));
  EXPECT_EQ(DataSetInt64(*file, "/int"), (std::vector<long long>{-1, -2147483648ll}));
  EXPECT_TRUE(StoredType("/vec") == H5::PredType::NATIVE_DOUBLE);
  EXPECT_TRUE(StoredType("/uvec") == H5::PredType::STD_U64LE);
  EXPECT_TRUE(StoredType("/unsigned") == H5::PredType::STD_U64LE);
  EXPECT_TRUE(StoredType("/ivec") == H5::PredType::STD_I64LE);
  EXPECT_TRUE(StoredType("/int") == H5::PredType::STD_I64LE);
}

TEST_F(DataSetWriterTest, EmptyDataMakesEmptyDataSets) {
  WriteH5DataSet(file, "/v", arma::vec());
  // The extent that is not zero must be kept too, so a reader still learns that there were three
  // columns.
  WriteH5DataSet(file, "/noRows", arma::mat(0, 3));
  WriteH5DataSet(file, "/noColumns", arma::mat(4, 0));
  WriteH5DataSet(file, "/i", std::vector<int>());
  EXPECT_EQ(DataSetDims(*file, "/v"), std::vector<hsize_t>{0});
  EXPECT_EQ(DataSetDims(*file, "/noRows"), (std::vector<hsize_t>{0, 3}));
  EXPECT_EQ(DataSetDims(*file, "/noColumns"), (std::vector<hsize_t>{4, 0}));
  EXPECT_EQ(DataSetDims(*file, "/i"), std::vector<hsize_t>{0});
}

TEST_F(DataSetWriterTest, ReplacesADataSetOrAGroupAtThePath) {
  WriteH5DataSet(file, "/x", arma::mat(3, 3, arma::fill::ones));
  // Differs from the old data set in rank, size and type, so overwriting the values in place could
  // not work; the old object has to go.
  WriteH5DataSet(file, "/x", std::vector<int>{9});
  EXPECT_EQ(DataSetDims(*file, "/x"), std::vector<hsize_t>{1});
  EXPECT_TRUE(StoredType("/x") == H5::PredType::STD_I64LE);
  EXPECT_EQ(DataSetInt64(*file, "/x"), std::vector<long long>{9});

  WriteH5DataSet(file, "/G/inner", arma::vec{1.0});
  // The path now names a group with a member. The group is replaced together with its content.
  WriteH5DataSet(file, "/G", arma::vec{2.0, 3.0});
  EXPECT_EQ(DataSetDoubles(*file, "/G"), (std::vector<double>{2.0, 3.0}));
  EXPECT_EQ(GroupMembers(*file, "/"), (std::vector<std::string>{"G", "x"}));
}

TEST_F(DataSetWriterTest, RelativePathIsRefusedBeforeWriting) {
  // The exception is the program's own Message and not one of the library's, and the listing below
  // confirms that no object was created.
  EXPECT_THROW(WriteH5DataSet(file, "x", arma::vec{1.0}), qumo::Message);
  EXPECT_TRUE(GroupMembers(*file, "/").empty());
}

TEST(DataSetWriterNoFile, WritesNothing) {
  std::shared_ptr<H5::H5File> none;
  // The same relative path throws when there is a file, so the check for a null file has to come
  // before the check of the path.
  EXPECT_NO_THROW(WriteH5DataSet(none, "x", arma::vec{1.0}));
  EXPECT_NO_THROW(WriteH5DataSet(none, "x", std::vector<int>{1}));
  EXPECT_NO_THROW(WriteH5DataSet(none, "x", std::vector<unsigned>{1}));
  EXPECT_NO_THROW(WriteH5DataSet(none, "x", arma::umat(1, 1)));
}

TEST(DataSetWriterNoFile, IntegerMatrixWritersLogOnlyTheirEntry) {
  std::shared_ptr<H5::H5File> none;
  qumo::testing::LogCapture log(2);
  WriteH5DataSet(none, "/u", arma::umat(1, 1, arma::fill::zeros));
  WriteH5DataSet(none, "/i", arma::imat(1, 1, arma::fill::zeros));
  EXPECT_EQ(log.Count("Entering qumo::hdf::WriteH5DataSet(H5::H5File &h5File, const std::string &location, const "
                      "arma::umat &data)"),
            1);
  EXPECT_EQ(log.Count("Entering qumo::hdf::WriteH5DataSet(H5::H5File &h5File, const std::string &location, const "
                      "arma::imat &data)"),
            1);
  // With an open file the umat writer also logs its exit, as IntegerMatricesKeepSignAndWidth
  // expects. With a null file it returns before that.
  EXPECT_FALSE(log.Contains("Leaving")) << log.Text();
}

// Real-time engines on several threads write their files at once, and the
// writers share their creation settings: every thread's small and large data
// sets land whole in its own file.
TEST(DataSetWriterThreads, WritersOnSeveralThreadsEachFillTheirOwnFile) {
  constexpr int kThreads = 8;
  constexpr int kDataSets = 40;
  TempDirectory dir;
  std::vector<std::shared_ptr<H5::H5File>> files;
  // Opened one after another on this thread, so that only the writing runs concurrently.
  for (int t = 0; t < kThreads; ++t) files.push_back(H5OpenFile(dir.File(std::to_string(t) + ".h5"), H5F_ACC_TRUNC));
  // Start gate: every writer counts itself off and then yields until the count is 0, which happens
  // once all eight are running.
  std::atomic<int> waiting{kThreads};
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    // `t` is copied because the loop goes on changing it while the thread runs. The references to
    // the other locals stay valid, as the threads are joined before the test ends.
    writers.emplace_back([&, t] {
      // All start together, so that their first writes meet.
      --waiting;
      while (waiting.load() > 0) std::this_thread::yield();
      for (int k = 0; k < kDataSets; ++k) {
        const arma::uword length = k % 2 == 0 ? 3 : 4096;  // compact and contiguous
        // The fill value is unique to thread and data set, because k stays below 100: thread 3
        // writes 307 into its data set 7. Data landing in another thread's file would show up as a
        // wrong number.
        WriteH5DataSet(files[t], "/g/" + std::to_string(k), arma::vec(length, arma::fill::value(t * 100 + k)));
      }
    });
  }
  // All writers must have finished before the files are read back on this thread.
  for (std::thread& writer : writers) writer.join();
  for (int t = 0; t < kThreads; ++t) {
    for (int k = 0; k < kDataSets; ++k) {
      const std::vector<double> values = DataSetDoubles(*files[t], "/g/" + std::to_string(k));
      // Fatal, because front() and back() are undefined on an empty vector.
      ASSERT_EQ(values.size(), k % 2 == 0 ? 3u : 4096u);
      EXPECT_EQ(values.front(), t * 100 + k);
      EXPECT_EQ(values.back(), t * 100 + k);
    }
  }
}

}  // namespace
}  // namespace qumo::hdf

/*
 * Exercises compound-record tables and log notifications by writing them into temporary HDF5 files
 * and reading the result back. The record tests pair a C++ struct with a DataTypeInfo that gives
 * each field's type, dimensions and byte offset, pass both to WriteH5Struct with a record index,
 * then inspect the stored type, extent and values through the HDF5 C++ API. Index 0 starts a
 * table, so it has to be written before any higher index. The notification tests check the records
 * under /Log, where info and error texts repeat but a warning text is stored once per file.
 */
#include "hdf/hdf_records.h"

#include <H5Cpp.h>
#include <gtest/gtest.h>

#include <cstdint>

#include "foundation/message.h"
#include "hdf/hdf_datasets.h"
#include "hdf/hdf_file.h"
#include "hdf/hdf_notifications.h"
#include "support/hdf_read_back.h"
#include "support/log_capture.h"
#include "support/scratch_file.h"
#include "support/temp_directory.h"
#include "support/thrown_message.h"

namespace qumo::hdf {
namespace {

using qumo::testing::DataSetDims;
using qumo::testing::DescriptionRecords;
using qumo::testing::GroupMembers;
using qumo::testing::LogCapture;
using qumo::testing::ScratchFile;
using qumo::testing::TempDirectory;
using qumo::testing::ThrownMessage;

// One table row as it lies in memory. The label is a bare pointer, so the string it points to must
// outlive the write call.
struct Sample {
  int count;
  double value;
  const char* label;
};
// SampleLayout uses literal offsets, so this stops the build if the struct's padding differs:
// count takes bytes 0 to 3, four padding bytes align the double at 8, and the pointer fills 16 to
// 23.
static_assert(offsetof(Sample, count) == 0 && offsetof(Sample, value) == 8 && offsetof(Sample, label) == 16 &&
                  sizeof(Sample) == 24,
              "the layout the test describes");

// The value field has dimensions {1} while the others have none; the compound type test expects it
// to be stored as a plain float member, not as an array.
DataTypeInfo SampleLayout() {
  DataTypeInfo info(sizeof(Sample));
  info.AddField("count", Int, {}, 0);
  info.AddField("value", Double, {1}, 8);
  info.AddField("label", VarLenString, {}, 16);
  return info;
}

// Reads the whole table through a memory type built independently of DataTypeInfo, so a wrong
// layout in the writer cannot cancel itself out. Strings come back in labels, one per record; the
// label pointers in the returned samples must not be used, because their memory has been released.
std::vector<Sample> ReadSamples(const H5::H5File& file, const std::string& path, std::vector<std::string>& labels) {
  H5::CompType type(sizeof(Sample));
  type.insertMember("count", offsetof(Sample, count), H5::PredType::NATIVE_INT);
  type.insertMember("value", offsetof(Sample, value), H5::PredType::NATIVE_DOUBLE);
  type.insertMember("label", offsetof(Sample, label), H5::StrType(H5::PredType::C_S1, H5T_VARIABLE));
  H5::DataSet dataSet = file.openDataSet(path);
  H5::DataSpace space = dataSet.getSpace();
  std::vector<Sample> samples(static_cast<std::size_t>(space.getSimpleExtentNpoints()));
  dataSet.read(samples.data(), type);
  labels.clear();
  // Records that were never written can carry a null string pointer, which is turned into an empty
  // label. The copy must happen before the reclaim below.
  for (Sample& s : samples) {
    labels.emplace_back(s.label == nullptr ? "" : s.label);
  }
  // Frees the strings HDF5 allocated during the read. It needs the same memory type and a space
  // covering the same records, so that it finds each pointer.
  H5Dvlen_reclaim(type.getId(), space.getId(), H5P_DEFAULT, samples.data());
  return samples;
}

TEST(DataTypeInfo, KeepsFieldsInOrder) {
  const DataTypeInfo info = SampleLayout();
  EXPECT_EQ(info.recordSize, 24ul);
  ASSERT_EQ(info.GetNumFields(), 3u);
  std::string name;
  // The output variables start with values that differ from the expected ones, so a GetField that
  // left them untouched would fail.
  DataType type = Int64;
  std::vector<unsigned> dims;
  unsigned offset = 99;
  info.GetField(1, name, type, dims, offset);
  EXPECT_EQ(name, "value");
  EXPECT_EQ(type, Double);
  EXPECT_EQ(dims, std::vector<unsigned>{1});
  EXPECT_EQ(offset, 8u);
  // Valid indices are 0 to 2, so 3 is the first one out of range.
  EXPECT_EQ(ThrownMessage([&] { info.GetField(3, name, type, dims, offset); }).code, INVALID_ARGUMENT);
}

TEST(WriteH5Struct, CompoundTypeHasTheDescribedMembers) {
  ScratchFile scratch;
  auto file = scratch.handle();
  Sample first{3, 1.5, "one"};
  // The group /T does not exist yet; the write has to create it along with the table.
  WriteH5Struct(file, "/T/samples", &first, SampleLayout(), 0);
  const H5::CompType stored = file->openDataSet("/T/samples").getCompType();
  EXPECT_EQ(stored.getSize(), 24u);
  ASSERT_EQ(stored.getNmembers(), 3);
  const struct {
    const char* name;
    size_t offset;
    H5T_class_t kind;
  } members[] = {{"count", 0, H5T_INTEGER}, {"value", 8, H5T_FLOAT}, {"label", 16, H5T_STRING}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(stored.getMemberName(i), members[i].name);
    EXPECT_EQ(stored.getMemberOffset(i), members[i].offset);
    EXPECT_EQ(stored.getMemberClass(i), members[i].kind);
  }
  const H5::DSetCreatPropList plist = file->openDataSet("/T/samples").getCreatePlist();
  // HDF5 allows an unlimited extent only with a chunked layout. The return value is the chunk's
  // rank, and the chunk holds a single record.
  hsize_t chunk[1] = {0};
  EXPECT_EQ(plist.getChunk(1, chunk), 1);
  EXPECT_EQ(chunk[0], 1u);
  hsize_t current[1] = {0}, maximum[1] = {0};
  file->openDataSet("/T/samples").getSpace().getSimpleExtentDims(current, maximum);
  EXPECT_EQ(current[0], 1u);
  EXPECT_EQ(maximum[0], H5S_UNLIMITED);
}

TEST(WriteH5Struct, VariableLengthSequences) {
  struct Series {
    hvl_t ints;
    hvl_t longs;
    hvl_t doubles;
  };
  DataTypeInfo info(sizeof(Series));
  info.AddField("ints", VarLenInt, {}, offsetof(Series, ints));
  info.AddField("longs", VarLenInt64, {}, offsetof(Series, longs));
  info.AddField("doubles", VarLenDouble, {}, offsetof(Series, doubles));
  int ints[3] = {1, -2, 3};
  // Too large in magnitude for 32 bits, so a narrowed element type would change the value.
  std::int64_t longs[1] = {-5000000000LL};
  double doubles[2] = {0.25, 0.5};
  // Each hvl_t is a length followed by a pointer, so {3, ints} describes three elements that stay
  // owned by the local array.
  Series record{{3, ints}, {1, longs}, {2, doubles}};
  ScratchFile scratch;
  auto file = scratch.handle();
  WriteH5Struct(file, "/series", &record, info, 0);

  H5::CompType type(sizeof(Series));
  type.insertMember("ints", offsetof(Series, ints), H5::VarLenType(H5::PredType::NATIVE_INT));
  type.insertMember("longs", offsetof(Series, longs), H5::VarLenType(H5::PredType::NATIVE_INT64));
  type.insertMember("doubles", offsetof(Series, doubles), H5::VarLenType(H5::PredType::NATIVE_DOUBLE));
  H5::DataSet dataSet = file->openDataSet("/series");
  Series back{};
  dataSet.read(&back, type);
  // The length is asserted first, since indexing a shorter sequence would read out of bounds.
  ASSERT_EQ(back.ints.len, 3u);
  EXPECT_EQ(static_cast<int*>(back.ints.p)[1], -2);
  ASSERT_EQ(back.longs.len, 1u);
  EXPECT_EQ(static_cast<std::int64_t*>(back.longs.p)[0], -5000000000LL);
  ASSERT_EQ(back.doubles.len, 2u);
  EXPECT_EQ(static_cast<double*>(back.doubles.p)[1], 0.5);
  // The read allocated a buffer for each of the three sequences, and this releases them all.
  H5Dvlen_reclaim(type.getId(), dataSet.getSpace().getId(), H5P_DEFAULT, &back);
}

TEST(WriteH5Struct, ExtendsOverwritesAndReplaces) {
  ScratchFile scratch;
  auto file = scratch.handle();
  const DataTypeInfo layout = SampleLayout();
  Sample a{1, 1.0, "a"}, b{2, 2.0, "b"}, f{6, 6.0, "f"}, c{3, 3.0, "c"};
  WriteH5Struct(file, "/t", &a, layout, 0);
  WriteH5Struct(file, "/t", &b, layout, 1);
  WriteH5Struct(file, "/t", &f, layout, 5);  // 2 records -> 6
  std::vector<std::string> labels;
  std::vector<Sample> back = ReadSamples(*file, "/t", labels);
  ASSERT_EQ(back.size(), 6u);
  // Writing index 5 to a table of two records leaves 2, 3 and 4 as a gap, which reads back as
  // empty labels and zeros.
  EXPECT_EQ(labels, (std::vector<std::string>{"a", "b", "", "", "", "f"}));
  EXPECT_EQ(back[5].count, 6);
  for (int i = 2; i <= 4; ++i) {
    EXPECT_EQ(back[i].count, 0);  // the fill value
    EXPECT_EQ(back[i].value, 0.0);
  }
  WriteH5Struct(file, "/t", &c, layout, 1);  // inside: overwrite, no growth
  back = ReadSamples(*file, "/t", labels);
  EXPECT_EQ(back.size(), 6u);
  EXPECT_EQ(labels[1], "c");

  WriteH5Struct(file, "/t", &b, layout, 0);  // index 0 starts a new table
  back = ReadSamples(*file, "/t", labels);
  EXPECT_EQ(labels, std::vector<std::string>{"b"});
}

TEST(WriteH5Struct, RefusesTablesThatAreNotOneDimensional) {
  ScratchFile scratch;
  auto file = scratch.handle();
  WriteH5DataSet(file, "/flat", arma::mat(2, 2, arma::fill::zeros));
  Sample a{1, 1.0, "a"};
  const Message thrown = ThrownMessage([&] { WriteH5Struct(file, "/flat", &a, SampleLayout(), 1); });
  EXPECT_EQ(thrown.code, INVALID_ARGUMENT);
  EXPECT_EQ(thrown.specificMessage, "Expected path to extendable one dimensional data set");
  // Compared as exact text, so changing the signature of WriteH5Struct, even a parameter name,
  // means updating this string.
  EXPECT_EQ(thrown.origination,
            "qumo::hdf::WriteH5Struct(H5::H5File &h5File, const std::string &location, void * data, const "
            "qumo::hdf::DataTypeInfo &info, unsigned int index)");
  // A nonzero index requires an existing table. The failure surfaces as an HDF5 exception here,
  // unlike the Message thrown for a wrong rank.
  EXPECT_THROW(WriteH5Struct(file, "/missing", &a, SampleLayout(), 1), H5::Exception);
  WriteH5DataSet(file, "/fixed", arma::vec{1.0});  // not chunked: cannot grow
  EXPECT_THROW(WriteH5Struct(file, "/fixed", &a, SampleLayout(), 3), H5::Exception);
  EXPECT_NO_THROW(WriteH5Struct(nullptr, "/t", &a, SampleLayout(), 0));
}

// --- notifications ----------------------------------------------------------

TEST(Notifications, InfoAndErrorAppendEveryText) {
  ScratchFile scratch;
  auto file = scratch.handle();
  H5InfoNotification(file, "started");
  // Only the dataset for the level just used exists; Warning and Error are not created in advance.
  EXPECT_EQ(GroupMembers(*file, "/Log"), std::vector<std::string>{"Info"});
  EXPECT_EQ(DescriptionRecords(*file, "/Log/Info"), std::vector<std::string>{"started"});
  H5InfoNotification(file, "finished");
  H5InfoNotification(file, "finished");
  EXPECT_EQ(DescriptionRecords(*file, "/Log/Info"), (std::vector<std::string>{"started", "finished", "finished"}));
  H5ErrorNotification(file, "bad");
  H5ErrorNotification(file, "bad");
  EXPECT_EQ(DescriptionRecords(*file, "/Log/Error"), (std::vector<std::string>{"bad", "bad"}));
  const H5::CompType type = file->openDataSet("/Log/Error").getCompType();
  ASSERT_EQ(type.getNmembers(), 1);
  EXPECT_EQ(type.getMemberName(0), "description");
  EXPECT_EQ(type.getSize(), sizeof(char*));
}

TEST(Notifications, WarningTextWrittenOncePerFile) {
  TempDirectory dir;
  auto first = H5OpenFile(dir.File("first.h5"), H5F_ACC_TRUNC);
  auto second = H5OpenFile(dir.File("second.h5"), H5F_ACC_TRUNC);
  {
    LogCapture log(1);
    H5WarningNotification(first, "low battery");
    H5WarningNotification(first, "low battery");
    // Both calls are logged, but only the first reaches the file: two entries for the call, one
    // for writing, one for skipping.
    EXPECT_EQ(log.Count("qumo::hdf::H5WarningNotification called with message: low battery"), 2);
    EXPECT_EQ(log.Count("Did not find message. Writing to file."), 1);
    EXPECT_EQ(log.Count("Found message. Not writing it again."), 1);
  }
  // A different text in the same file is still appended, so suppression depends on the text and
  // not just on the level.
  H5WarningNotification(first, "clock drift");
  EXPECT_EQ(DescriptionRecords(*first, "/Log/Warning"), (std::vector<std::string>{"low battery", "clock drift"}));
  // A later file of the same process gets its own copy.
  H5WarningNotification(second, "low battery");
  H5WarningNotification(second, "low battery");
  EXPECT_EQ(DescriptionRecords(*second, "/Log/Warning"), std::vector<std::string>{"low battery"});
}

TEST(Notifications, WarningOfARecreatedFileIsWrittenAgain) {
  TempDirectory dir;
  const std::string path = dir.File("again.h5");
  {
    // The enclosing scope releases this handle before the path is opened again, as HDF5 refuses to
    // truncate a file that is still open.
    auto file = H5OpenFile(path, H5F_ACC_TRUNC);
    H5WarningNotification(file, "repeat");
  }
  auto file = H5OpenFile(path, H5F_ACC_TRUNC);
  // Same path and same text, but the truncated file is empty, so remembering warnings by path
  // alone would wrongly drop this one.
  H5WarningNotification(file, "repeat");
  EXPECT_EQ(DescriptionRecords(*file, "/Log/Warning"), std::vector<std::string>{"repeat"});
}

TEST(Notifications, EmptyHandleWritesNothing) {
  // The calls without a file come first, so that a warning remembered from them would show up as a
  // missing record below.
  EXPECT_NO_THROW(H5InfoNotification(nullptr, "x"));
  EXPECT_NO_THROW(H5WarningNotification(nullptr, "x"));
  EXPECT_NO_THROW(H5ErrorNotification(nullptr, "x"));
  ScratchFile scratch;
  auto file = scratch.handle();
  H5WarningNotification(file, "x");  // not suppressed by the calls above
  EXPECT_EQ(DescriptionRecords(*file, "/Log/Warning"), std::vector<std::string>{"x"});
}

}  // namespace
}  // namespace qumo::hdf

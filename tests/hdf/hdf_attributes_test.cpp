/*
 * Pins down how attributes are written and read through a single location string, whose last part
 * is the attribute's name and whose front part is the group or data set that carries it. The tests
 * cover creation of missing groups, overwriting with and without permission, and conversion
 * between the stored type and the requested one. They also fix how each reader fails, which
 * differs: the integer reader logs and answers 0, while the double and string readers let the
 * library's exception out. The version stamp at the end is a pair of string attributes on the root
 * that must not replace existing ones.
 */
#include "hdf/hdf_attributes.h"

#include <H5Cpp.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <regex>
#include <vector>

#include "foundation/build_info.h"
#include "hdf/hdf_file.h"
#include "support/allocation_failure.h"
#include "support/hdf_read_back.h"
#include "support/log_capture.h"
#include "support/temp_directory.h"

namespace qumo::hdf {
namespace {

using qumo::testing::AttributeDouble;
using qumo::testing::AttributeIsScalar;
using qumo::testing::AttributeString;
using qumo::testing::AttributeType;
using qumo::testing::GroupMembers;
using qumo::testing::LogCapture;
using qumo::testing::TempDirectory;

class AttributeTest : public ::testing::Test {
 protected:
  void SetUp() override { file = H5OpenFile(dir.File("a.h5"), H5F_ACC_TRUNC); }
  // Creates a data set of four doubles merely as a carrier for attributes; its values are never
  // written. The parent group has to exist already, because this goes straight to the library
  // instead of through the writers.
  void MakeDataSet(const std::string& path) {
    hsize_t dims[1] = {4};
    file->createDataSet(path, H5::PredType::NATIVE_DOUBLE, H5::DataSpace(1, dims));
  }
  TempDirectory dir;
  std::shared_ptr<H5::H5File> file;
};

TEST_F(AttributeTest, DoubleWriterCreatesGroupsAndAScalarNativeDouble) {
  WriteH5Attribute(file, "/A/B/x", 2.5);
  EXPECT_EQ(GroupMembers(*file, "/"), std::vector<std::string>{"A"});
  EXPECT_EQ(GroupMembers(*file, "/A"), std::vector<std::string>{"B"});
  EXPECT_TRUE(GroupMembers(*file, "/A/B").empty());  // x is an attribute, not a group
  EXPECT_TRUE(AttributeType(*file, "/A/B", "x") == H5::PredType::NATIVE_DOUBLE);
  EXPECT_TRUE(AttributeIsScalar(*file, "/A/B", "x"));
  EXPECT_EQ(AttributeDouble(*file, "/A/B", "x"), 2.5);
  // The attribute exists now, so this write has to change its value instead of failing on the
  // name.
  WriteH5Attribute(file, "/A/B/x", -7.25);
  EXPECT_EQ(AttributeDouble(*file, "/A/B", "x"), -7.25);
  EXPECT_EQ(ReadH5Attribute(file, "/A/B/x"), -7.25);
}

TEST_F(AttributeTest, DoubleOnRootAndOnADataSetIsOverwrittenInPlace) {
  // Nothing stands before the last slash here, so the root group carries the attribute.
  WriteH5Attribute(file, "/status", 1.0);
  EXPECT_EQ(ReadH5Attribute(file, "/status"), 1.0);
  MakeDataSet("/signal");
  WriteH5Attribute(file, "/signal/rate", 128.0);
  WriteH5Attribute(file, "/signal/rate", 100.0);
  EXPECT_EQ(AttributeDouble(*file, "/signal", "rate"), 100.0);
  EXPECT_EQ(ReadH5Attribute(file, "/signal/rate"), 100.0);
  // Two writes to the same location leave one attribute, not two.
  EXPECT_EQ(file->openDataSet("/signal").getNumAttrs(), 1);
}

TEST_F(AttributeTest, DoubleIntoAnIntegerAttributeKeepsTheStoredType) {
  // Made directly through the library, so that the writer meets an attribute whose type it would
  // not choose itself. HDF5 converts the double to the 32-bit integer on writing, and 41.0
  // survives that exactly.
  file->openGroup("/").createAttribute("n", H5::PredType::STD_I32LE, H5::DataSpace(H5S_SCALAR));
  WriteH5Attribute(file, "/n", 41.0);
  EXPECT_TRUE(AttributeType(*file, "/", "n") == H5::PredType::STD_I32LE);
  EXPECT_EQ(ReadH5AttributeInteger(file, "/n"), 41);
}

TEST_F(AttributeTest, DoubleIntoAStringAttributeFailsInTheLibrary) {
  WriteH5Attribute(file, "/G/s", std::string("text"), false);
  // HDF5 has no conversion from a number to a string, so the write throws, and the old text must
  // still be there afterwards.
  EXPECT_THROW(WriteH5Attribute(file, "/G/s", 1.0), H5::Exception);
  EXPECT_EQ(ReadH5AttributeString(file, "/G/s"), "text");
}

TEST_F(AttributeTest, StringWriterHonoursOverwrite) {
  WriteH5Attribute(file, "/G/H/name", std::string("first"), false);
  const H5::DataType type = AttributeType(*file, "/G/H", "name");
  EXPECT_EQ(type.getClass(), H5T_STRING);
  // The C call answers with a positive number for variable length, 0 for fixed length and a
  // negative one on error, hence the comparison.
  EXPECT_TRUE(H5Tis_variable_str(type.getId()) > 0);
  EXPECT_TRUE(AttributeIsScalar(*file, "/G/H", "name"));
  WriteH5Attribute(file, "/G/H/name", std::string("second"), false);
  EXPECT_EQ(AttributeString(*file, "/G/H", "name"), "first");
  // Longer than the first text: a variable-length string has no size that could cut it off.
  WriteH5Attribute(file, "/G/H/name", std::string("third, and longer"), true);
  EXPECT_EQ(AttributeString(*file, "/G/H", "name"), "third, and longer");
  EXPECT_EQ(ReadH5AttributeString(file, "/G/H/name"), "third, and longer");
}

TEST_F(AttributeTest, OverwritingAFixedLengthStringKeepsItsSize) {
  H5::StrType fixed(H5::PredType::C_S1, 8);
  // All eight bytes are used and no terminator follows, so the reader must stop at the type's
  // size.
  const char initial[8] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
  file->openGroup("/").createAttribute("code", fixed, H5::DataSpace(H5S_SCALAR)).write(fixed, initial);
  EXPECT_EQ(ReadH5AttributeString(file, "/code"), "abcdefgh");
  // The shorter text must end after two characters, with nothing of the old "cdefgh" showing
  // behind it.
  WriteH5Attribute(file, "/code", std::string("xy"), true);
  EXPECT_EQ(ReadH5AttributeString(file, "/code"), "xy");
  // Ten characters into eight bytes: the last two are dropped and the attribute keeps its type.
  WriteH5Attribute(file, "/code", std::string("0123456789"), true);
  EXPECT_EQ(ReadH5AttributeString(file, "/code"), "01234567");
  EXPECT_EQ(AttributeType(*file, "/", "code").getSize(), 8u);
}

TEST_F(AttributeTest, StringOnADataSet) {
  // MakeDataSet does not create parent groups, so /D comes first.
  file->createGroup("/D");
  MakeDataSet("/D/values");
  WriteH5Attribute(file, "/D/values/unit", std::string("m/s"), false);
  EXPECT_EQ(ReadH5AttributeString(file, "/D/values/unit"), "m/s");
  EXPECT_EQ(AttributeString(*file, "/D/values", "unit"), "m/s");
}

TEST_F(AttributeTest, IntegerReaderConvertsAndAnswersZeroOnFailure) {
  WriteH5Attribute(file, "/A/x", 12.0);
  EXPECT_EQ(ReadH5AttributeInteger(file, "/A/x"), 12);
  // A missing attribute and a missing group both give 0, which a stored value could be as well.
  // The log entry, one for each failed read, is what tells them apart.
  LogCapture log(8);
  EXPECT_EQ(ReadH5AttributeInteger(file, "/A/missing"), 0);
  EXPECT_EQ(ReadH5AttributeInteger(file, "/Nowhere/x"), 0);
  EXPECT_EQ(log.Count("Caught some type of exception. Debug time."), 2);
}

// Memory exhaustion is not a failure the integer reader may answer with 0:
// wherever its allocations fail, std::bad_alloc leaves it.
TEST_F(AttributeTest, IntegerReaderLetsMemoryExhaustionThrough) {
  WriteH5Attribute(file, "/A/B/x", 12.0);
  // The attribute is written beforehand, so the allocations made to fail are those of the read
  // alone.
  const std::function<void()> read = [&] { ReadH5AttributeInteger(file, "/A/B/x"); };
  EXPECT_EQ(qumo::testing::FailuresNotLetThrough(read, qumo::testing::EveryAllocationOf(read)),
            std::vector<std::uint64_t>{});
}

TEST_F(AttributeTest, ReadersOfAMissingAttributeFailInTheLibrary) {
  EXPECT_THROW(ReadH5Attribute(file, "/missing"), H5::Exception);
  EXPECT_THROW(ReadH5AttributeString(file, "/A/missing"), H5::Exception);
}

TEST(AttributeNoFile, ReadersGiveTheirDefaultsAndWritersDoNothing) {
  std::shared_ptr<H5::H5File> none;
  // NaN compares unequal even to itself, so EXPECT_EQ could not check this default.
  EXPECT_TRUE(std::isnan(ReadH5Attribute(none, "/x")));
  {
    LogCapture log(8);
    EXPECT_EQ(ReadH5AttributeInteger(none, "/x"), 0);
    EXPECT_TRUE(log.Contains("Invalid file passed in. Returning default value of 0."));
  }
  {
    LogCapture log(2);
    EXPECT_EQ(ReadH5AttributeString(none, "/x"), "");
    EXPECT_EQ(
        log.Count("Entering qumo::hdf::ReadH5AttributeString(const H5::H5File h5File, const std::string &location)"),
        1);
    // With a null file the reader logs its entry but returns without the matching exit line.
    EXPECT_FALSE(log.Contains("Leaving"));
  }
  EXPECT_NO_THROW(WriteH5Attribute(none, "/x", 1.0));
  EXPECT_NO_THROW(WriteH5Attribute(none, "/x", std::string("v"), true));
  EXPECT_NO_THROW(WriteVersion(none));
}

TEST_F(AttributeTest, WriteVersionStampsANewFileOnce) {
  WriteVersion(file);
  for (const char* name : {"BuildVersion", "BuildDate"}) {
    const H5::DataType type = AttributeType(*file, "/", name);
    EXPECT_EQ(type.getClass(), H5T_STRING) << name;
    EXPECT_TRUE(H5Tis_variable_str(type.getId()) > 0) << name;
    EXPECT_TRUE(AttributeIsScalar(*file, "/", name)) << name;
  }
  const std::string identifier = AttributeString(*file, "/", "BuildVersion");
  EXPECT_EQ(identifier, qumo::build::Identifier());
  EXPECT_TRUE(std::regex_match(identifier, std::regex("[0-9a-f]{40}"))) << identifier;
  const std::string date = AttributeString(*file, "/", "BuildDate");
  // Ten characters of date, the T, eight of time and six of UTC offset make 25.
  EXPECT_EQ(date.size(), 25u);
  EXPECT_TRUE(std::regex_match(date, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d)"))) << date;
}

TEST_F(AttributeTest, WriteVersionKeepsAnExistingStamp) {
  // Both stamps are put in place first, with values the build would not produce, so any
  // overwriting by WriteVersion would show.
  WriteH5Attribute(file, "/BuildVersion", std::string("older"), false);
  WriteH5Attribute(file, "/BuildDate", std::string("2020-01-01T00:00:00+00:00"), false);
  WriteVersion(file);
  EXPECT_EQ(AttributeString(*file, "/", "BuildVersion"), "older");
  EXPECT_EQ(AttributeString(*file, "/", "BuildDate"), "2020-01-01T00:00:00+00:00");
}

}  // namespace
}  // namespace qumo::hdf

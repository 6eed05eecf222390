/*
 * Compares writes made through a group handle with the same writes made by full path, and pins
 * down how a handle behaves at its edges. A table of write cases holds each write in both forms;
 * one test runs them into two files and a recursive comparison walks both. The other tests open
 * groups in the fixture's file, write or unlink below them, and read the result back with separate
 * helpers. They cover creation of missing groups, replacement of members, refused names, and
 * handles whose group was unlinked, whose file was closed, or which never had a file.
 */
#include "hdf/hdf_group.h"

#include <H5Cpp.h>
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <vector>

#include "hdf/hdf_attributes.h"
#include "hdf/hdf_datasets.h"
#include "hdf/hdf_file.h"
#include "support/hdf_read_back.h"
#include "support/log_capture.h"
#include "support/temp_directory.h"
#include "support/thrown_message.h"

namespace qumo::hdf {
namespace {

using qumo::testing::AttributeDouble;
using qumo::testing::AttributeString;
using qumo::testing::DataSetDims;
using qumo::testing::DataSetDoubles;
using qumo::testing::GroupMembers;
using qumo::testing::LogCapture;
using qumo::testing::ObjectPaths;
using qumo::testing::TempDirectory;
using qumo::testing::ThrownMessage;

// Gives each test a new, empty file; tests that need a second one make it in the same directory
// under another name.
class GroupHandleTest : public ::testing::Test {
 protected:
  // H5F_ACC_TRUNC makes the file start empty, which the tests that compare complete member lists
  // rely on.
  void SetUp() override { file = H5OpenFile(dir.File("g.h5"), H5F_ACC_TRUNC); }
  // The layout comes from the data set's creation properties in the file, so this shows what the
  // writer chose, not what the test asked for.
  H5D_layout_t Layout(const std::string& path) { return file->openDataSet(path).getCreatePlist().getLayout(); }
  // Declared before the file so that it is destroyed after it: members go in reverse order, and
  // the fixture's file pointer is released while the directory object still exists.
  TempDirectory dir;
  std::shared_ptr<H5::H5File> file;
};

// One write of each kind, by path (group path + "/" + name) or by handle.
struct GroupWriteCase {
  // Relative to the group written into. It may hold slashes, as in "Steps/00001/position", and it
  // also labels failures through SCOPED_TRACE.
  std::string name;
  // Takes the absolute path, group included.
  std::function<void(std::shared_ptr<H5::H5File>, const std::string&)> byPath;
  // Takes only the part below the group, so both functions must end at the same object when the
  // group is the path's prefix.
  std::function<void(const H5GroupHandle&, const std::string&)> byHandle;
};

// Being a template, it keeps the exact type of the data, so both lambdas call the writer overload
// for that type; a common base type would test fewer overloads.
template <typename Data>
GroupWriteCase DataSetCase(const std::string& name, const Data& data) {
  // The data is captured by value because the case outlives the arguments, which are mostly
  // temporaries in the table below.
  return {name, [data](std::shared_ptr<H5::H5File> f, const std::string& path) { WriteH5DataSet(f, path, data); },
          [data](const H5GroupHandle& g, const std::string& member) { WriteH5DataSet(g, member, data); }};
}

// The order of the list matters: "column" is written before "column/unit", so that the attribute
// has its data set to go on, and a later write of "column" would replace that member.
std::vector<GroupWriteCase> EveryKindOfWrite() {
  // 700 x 3 doubles are 2100 x 8 = 16800 bytes, against 48 bytes for the 2 x 3 "matrix" case, so
  // the two fall on different sides of the writer's choice of layout.
  arma::mat large(700, 3);  // beyond the compact layout
  for (arma::uword i = 0; i < large.n_elem; ++i) {
    // Each element differs, so a swapped pair would show, and multiples of 0.5 of this size are
    // exact in a double, so equality needs no tolerance.
    large(i) = 0.5 * static_cast<double>(i);
  }
  return {
      DataSetCase("column", arma::vec{1.5, -2.0, std::numeric_limits<double>::quiet_NaN()}),
      DataSetCase("matrix", arma::mat{{1, 2, 3}, {4, 5, 6}}),
      DataSetCase("large", large),
      DataSetCase("unsignedColumn", arma::uvec{0, std::numeric_limits<arma::uword>::max()}),
      DataSetCase("signedColumn", arma::ivec{-1, 7}),
      DataSetCase("unsignedValues", std::vector<unsigned>{std::numeric_limits<unsigned>::max(), 3}),
      DataSetCase("signedValues", std::vector<int>{-4, 5}),
      DataSetCase("unsignedMatrix", arma::umat{{1, 2}, {3, 4}, {5, 6}}),
      DataSetCase("signedMatrix", arma::imat{{-1, 2}, {3, -4}}),
      DataSetCase("empty", arma::vec()),
      DataSetCase("emptyMatrix", arma::mat(0, 3)),
      DataSetCase("Steps/00001/position", arma::mat{{0.1, 0.2}, {0.3, 0.4}}),
      DataSetCase("Steps/00001/velocity", arma::vec{9.0}),
      {"theta", [](std::shared_ptr<H5::H5File> f, const std::string& path) { WriteH5Attribute(f, path, 0.25); },
       [](const H5GroupHandle& g, const std::string& member) { WriteH5Attribute(g, member, 0.25); }},
      {"Steps/00001/iStance",
       [](std::shared_ptr<H5::H5File> f, const std::string& path) { WriteH5Attribute(f, path, 12.0); },
       [](const H5GroupHandle& g, const std::string& member) { WriteH5Attribute(g, member, 12.0); }},
      {"column/unit",
       [](std::shared_ptr<H5::H5File> f, const std::string& path) {
         WriteH5Attribute(f, path, std::string("m/s"), false);
       },
       [](const H5GroupHandle& g, const std::string& member) {
         WriteH5Attribute(g, member, std::string("m/s"), false);
       }},
      {"label",
       [](std::shared_ptr<H5::H5File> f, const std::string& path) {
         WriteH5Attribute(f, path, std::string("first"), false);
         WriteH5Attribute(f, path, std::string("kept"), false);
         // Only this last write passes true, and the parity test expects "second" to be what
         // remains after the three writes to one attribute.
         WriteH5Attribute(f, path, std::string("second"), true);
       },
       [](const H5GroupHandle& g, const std::string& member) {
         WriteH5Attribute(g, member, std::string("first"), false);
         WriteH5Attribute(g, member, std::string("kept"), false);
         WriteH5Attribute(g, member, std::string("second"), true);
       }},
  };
}

// Every group, data set (shape, stored type, layout, values) and attribute
// below `path` of `a` and `b` is the same.
void ExpectSameContent(const H5::H5File& a, const H5::H5File& b, const std::string& path) {
  // The list is taken from the files themselves, so an object that only one of them holds is
  // noticed as well.
  const std::vector<std::string> objects = ObjectPaths(a, path);
  // Must hold before the loop, which opens each path in both files. A failed ASSERT leaves only
  // this helper; the calling test goes on with its own checks.
  ASSERT_EQ(objects, ObjectPaths(b, path));
  for (const std::string& object : objects) {
    SCOPED_TRACE(object);
    std::vector<std::string> names;
    if (a.childObjType(object) == H5O_TYPE_DATASET) {
      const H5::DataSet setA = a.openDataSet(object);
      const H5::DataSet setB = b.openDataSet(object);
      EXPECT_EQ(DataSetDims(a, object), DataSetDims(b, object));
      // Compares the stored types. The values below are read as double from both files, which
      // would hide an integer stored as a floating-point number.
      EXPECT_TRUE(setA.getDataType() == setB.getDataType());
      EXPECT_EQ(setA.getCreatePlist().getLayout(), setB.getCreatePlist().getLayout());
      const std::vector<double> valuesA = DataSetDoubles(a, object);
      const std::vector<double> valuesB = DataSetDoubles(b, object);
      // Stops here on a difference, since the loop below indexes both vectors with one counter.
      ASSERT_EQ(valuesA.size(), valuesB.size());
      for (std::size_t i = 0; i < valuesA.size(); ++i) {
        // NaN is unequal to itself, so two NaNs at one index have to be accepted explicitly; the
        // "column" case ends with one.
        EXPECT_TRUE(valuesA[i] == valuesB[i] || (std::isnan(valuesA[i]) && std::isnan(valuesB[i]))) << i;
      }
      for (int i = 0; i < setA.getNumAttrs(); ++i) {
        names.push_back(setA.openAttribute(static_cast<unsigned>(i)).getName());
      }
      // Names are collected from the first file only. Equal counts, with each of those names then
      // read from the second file, leave no room for an extra attribute there.
      EXPECT_EQ(setA.getNumAttrs(), setB.getNumAttrs());
    } else {
      const H5::Group groupA = a.openGroup(object);
      for (int i = 0; i < groupA.getNumAttrs(); ++i) {
        names.push_back(groupA.openAttribute(static_cast<unsigned>(i)).getName());
      }
      EXPECT_EQ(groupA.getNumAttrs(), b.openGroup(object).getNumAttrs());
    }
    for (const std::string& name : names) {
      // Text and numbers need different read helpers; the type found in the first file decides
      // which one is used for both.
      if (qumo::testing::AttributeType(a, object, name).getClass() == H5T_STRING) {
        EXPECT_EQ(AttributeString(a, object, name), AttributeString(b, object, name)) << name;
      } else {
        EXPECT_EQ(AttributeDouble(a, object, name), AttributeDouble(b, object, name)) << name;
      }
    }
  }
}

// Runs the whole table into two files, one by path and one through a handle, then compares them
// from the root, so groups made on the way count too.
TEST_F(GroupHandleTest, HandleWritesStoreWhatPathWritesStore) {
  auto byPath = H5OpenFile(dir.File("byPath.h5"), H5F_ACC_TRUNC);
  const H5GroupHandle group = H5OpenGroup(file, "/Algorithms/Stage");
  ASSERT_TRUE(group.IsOpen());
  EXPECT_EQ(group.Path(), "/Algorithms/Stage");
  for (const GroupWriteCase& write : EveryKindOfWrite()) {
    SCOPED_TRACE(write.name);
    write.byPath(byPath, "/Algorithms/Stage/" + write.name);
    write.byHandle(group, write.name);
  }
  ExpectSameContent(*byPath, *file, "/");
  // Equality of two files would also hold if both were wrong in the same way, so a few results are
  // checked against fixed values.
  EXPECT_EQ(Layout("/Algorithms/Stage/matrix"), H5D_COMPACT);
  EXPECT_EQ(Layout("/Algorithms/Stage/large"), H5D_CONTIGUOUS);
  // Stored row by row: Armadillo keeps this 2 x 3 matrix in memory as 1, 4, 2, 5, 3, 6, so the
  // writer has to reorder it.
  EXPECT_EQ(DataSetDoubles(*file, "/Algorithms/Stage/matrix"), (std::vector<double>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(AttributeString(*file, "/Algorithms/Stage", "label"), "second");
  EXPECT_EQ(AttributeString(*file, "/Algorithms/Stage/column", "unit"), "m/s");
}

TEST_F(GroupHandleTest, OpeningCreatesTheGroupsOnTheWayAndChildrenBelowIt) {
  const H5GroupHandle c = H5OpenGroup(file, "/A/B/C");
  EXPECT_EQ(GroupMembers(*file, "/A/B"), std::vector<std::string>{"C"});
  // A trailing slash is dropped from the handle's path; otherwise paths built from it would hold
  // an empty name.
  EXPECT_EQ(H5OpenGroup(file, "/A/B/").Path(), "/A/B");
  const H5GroupHandle y = H5OpenGroup(c, "x/y");
  EXPECT_EQ(y.Path(), "/A/B/C/x/y");
  EXPECT_EQ(GroupMembers(*file, "/A/B/C/x"), std::vector<std::string>{"y"});
  // Opening again finds the same group, members kept.
  WriteH5DataSet(y, "v", arma::vec{1.0});
  EXPECT_EQ(GroupMembers(*file, H5OpenGroup(c, "x/y").Path()), std::vector<std::string>{"v"});
  const H5GroupHandle root = H5OpenGroup(file, "/");
  EXPECT_EQ(root.Path(), "/");
  // Below the root the child's path is "/z", not "//z": the separator must not be added after a
  // parent path that already ends in one.
  EXPECT_EQ(H5OpenGroup(root, "z").Path(), "/z");
  WriteH5Attribute(root, "rootValue", 3.0);
  EXPECT_EQ(AttributeDouble(*file, "/", "rootValue"), 3.0);
}

// Takes one name through a group with a member, a 3 x 2 matrix and a single integer. Neither the
// kind nor the shape of the earlier object may limit the next write.
TEST_F(GroupHandleTest, AMemberOfTheSameNameIsReplacedWhateverItIs) {
  const H5GroupHandle group = H5OpenGroup(file, "/G");
  WriteH5DataSet(group, "sub/inner", arma::vec{1.0, 2.0});
  WriteH5DataSet(group, "sub", arma::mat{{1, 2}, {3, 4}, {5, 6}});
  EXPECT_EQ(file->childObjType("/G/sub"), H5O_TYPE_DATASET);
  EXPECT_EQ(DataSetDims(*file, "/G/sub"), (std::vector<hsize_t>{3, 2}));
  WriteH5DataSet(group, "sub", arma::ivec{-3});
  EXPECT_EQ(DataSetDims(*file, "/G/sub"), (std::vector<hsize_t>{1}));
  EXPECT_EQ(qumo::testing::DataSetInt64(*file, "/G/sub"), (std::vector<long long>{-3}));
  // One member left means the replaced objects were not kept under other names, and "inner" went
  // with its group.
  EXPECT_EQ(GroupMembers(*file, "/G"), std::vector<std::string>{"sub"});
}

TEST_F(GroupHandleTest, AGroupWhereADataSetIsFailsInTheLibrary) {
  WriteH5DataSet(file, "/A/data", arma::vec{1.0});
  const H5GroupHandle a = H5OpenGroup(file, "/A");
  EXPECT_THROW(H5OpenGroup(file, "/A/data"), H5::Exception);
  EXPECT_THROW(H5OpenGroup(file, "/A/data/below"), H5::Exception);
  EXPECT_THROW(H5OpenGroup(a, "data"), H5::Exception);
  // Only the last name of a path is replaced. A data set standing where a group is needed on the
  // way makes the write fail and keeps its values, as the last check confirms.
  EXPECT_THROW(WriteH5DataSet(a, "data/x", arma::vec{2.0}), H5::Exception);
  // An attribute of the data set is what the path-based writer makes too.
  WriteH5Attribute(a, "data/unit", 1.5);
  EXPECT_EQ(AttributeDouble(*file, "/A/data", "unit"), 1.5);
  EXPECT_EQ(DataSetDoubles(*file, "/A/data"), std::vector<double>{1.0});
}

TEST_F(GroupHandleTest, NamesThatAreNoMembersFailInTheLibrary) {
  const H5GroupHandle a = H5OpenGroup(file, "/A");
  EXPECT_THROW(H5OpenGroup(a, ""), H5::Exception);
  // The doubled slash holds an empty name between "x" and "y", which is refused just like a wholly
  // empty name.
  EXPECT_THROW(H5OpenGroup(a, "x//y"), H5::Exception);
  EXPECT_THROW(WriteH5DataSet(a, "", arma::vec{1.0}), H5::Exception);
}

TEST_F(GroupHandleTest, ARelativePathIsRefused) {
  const Message refused = ThrownMessage([&] { H5OpenGroup(file, "A/B"); });
  EXPECT_EQ(refused.code, INVALID_ARGUMENT);
  EXPECT_EQ(refused.specificMessage, "Location must begin with a slash (absolute path)");
  // The origin is the function's signature as text, so a change of the signature has to be matched
  // here.
  EXPECT_EQ(refused.origination, "qumo::hdf::H5OpenGroup(std::shared_ptr<H5::H5File> h5File, const std::string &path)");
  EXPECT_EQ(ThrownMessage([&] { H5OpenGroup(file, ""); }).code, INVALID_ARGUMENT);
  // The refusal comes before anything is created: no group "A" is left in the root.
  EXPECT_TRUE(GroupMembers(*file, "/").empty());
}

TEST_F(GroupHandleTest, AnUnlinkedGroupIsFoundAgainByItsPath) {
  const H5GroupHandle b = H5OpenGroup(file, "/A/B");
  WriteH5DataSet(b, "before", arma::vec{1.0});
  H5RemoveLink(file, "/A");
  WriteH5DataSet(b, "after", arma::vec{2.0});
  WriteH5Attribute(b, "mark", 4.0);
  // "before" went with the unlinked group. The handle did not write into that detached object but
  // into a new group made at its path.
  EXPECT_EQ(GroupMembers(*file, "/A/B"), std::vector<std::string>{"after"});
  EXPECT_EQ(AttributeDouble(*file, "/A/B", "mark"), 4.0);
  const H5GroupHandle c = H5OpenGroup(b, "C");
  // Removes the parent this time, so the write through c has to make both B and C again.
  H5RemoveLink(file, "/A/B");
  WriteH5DataSet(c, "again", arma::vec{3.0});
  EXPECT_EQ(DataSetDoubles(*file, "/A/B/C/again"), std::vector<double>{3.0});
}

// Closes the file under a living handle, then reads it again from disk to show that the later
// calls changed nothing.
TEST_F(GroupHandleTest, AClosedFileTakesNoMoreWrites) {
  const std::string path = dir.File("g.h5");
  {
    H5GroupHandle group = H5OpenGroup(file, "/A");
    WriteH5DataSet(group, "before", arma::vec{1.0});
    file->close();
    EXPECT_FALSE(group.IsOpen());
    EXPECT_NO_THROW(WriteH5DataSet(group, "after", arma::vec{2.0}));
    EXPECT_NO_THROW(WriteH5DataSet(group, "afterMatrix", arma::umat{{1, 2}, {3, 4}}));
    EXPECT_NO_THROW(WriteH5Attribute(group, "after", 1.0));
    EXPECT_NO_THROW(WriteH5Attribute(group, "afterText", std::string("t"), true));
    EXPECT_FALSE(H5OpenGroup(group, "child").IsOpen());
    EXPECT_FALSE(H5OpenGroup(file, "/B").IsOpen());
  }
  // Releases the fixture's pointer before the file is opened for reading; the block above has
  // already ended the group handle.
  file.reset();
  const H5::H5File reread = qumo::testing::OpenForReading(path);
  EXPECT_EQ(ObjectPaths(reread), (std::vector<std::string>{"/A", "/A/before"}));
  EXPECT_EQ(reread.openGroup("/A").getNumAttrs(), 0);
}

TEST(GroupHandleNoFile, WritersDoNothingAndOpeningGivesNoGroup) {
  const H5GroupHandle none;
  EXPECT_FALSE(none.IsOpen());
  EXPECT_EQ(none.Path(), "");
  EXPECT_FALSE(H5OpenGroup(none, "x").IsOpen());
  EXPECT_FALSE(H5OpenGroup(std::shared_ptr<H5::H5File>(), "/x").IsOpen());
  // The missing file is noticed before the path is judged: with a file, the same relative path
  // throws INVALID_ARGUMENT.
  EXPECT_FALSE(H5OpenGroup(std::shared_ptr<H5::H5File>(), "relative").IsOpen());
  for (const GroupWriteCase& write : EveryKindOfWrite()) {
    EXPECT_NO_THROW(write.byHandle(none, write.name)) << write.name;
  }
}

// The unsigned write is checked for its entry line and the signed one for its leaving line; the
// data type in the text tells the two overloads apart.
TEST_F(GroupHandleTest, IntegerMatrixWritersLogTheirEntryAndLeaving) {
  const H5GroupHandle group = H5OpenGroup(file, "/A");
  LogCapture log(2);
  WriteH5DataSet(group, "u", arma::umat(1, 1, arma::fill::ones));
  WriteH5DataSet(group, "i", arma::imat(1, 1, arma::fill::ones));
  EXPECT_EQ(log.Count("Entering qumo::hdf::WriteH5DataSet(const qumo::hdf::H5GroupHandle &group, const std::string "
                      "&name, const arma::umat &data)"),
            1);
  // "Leaving" is followed by two spaces here, unlike in the trace lines of the readers, and the
  // comparison is exact.
  EXPECT_EQ(log.Count("Leaving  qumo::hdf::WriteH5DataSet(const qumo::hdf::H5GroupHandle &group, const std::string "
                      "&name, const arma::imat &data)"),
            1);
}

}  // namespace
}  // namespace qumo::hdf

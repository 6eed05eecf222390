/*
 * Exercises DetailsGroup as a lazy handle on one path of an HDF5 file: building it or asking it
 * for a child leaves the file untouched, and the group comes into being with the first write,
 * attribute or explicit Open. The tests write through such handles and then look into the file
 * itself with read-back helpers, so they check what was stored and not what the handle believes.
 * The last two tests cover the cases with nowhere to write, a closed file and a null one, where
 * each call has to pass quietly.
 */
#include "hdf/details_group.h"

#include <H5Cpp.h>
#include <gtest/gtest.h>

#include "hdf/hdf_file.h"
#include "support/hdf_read_back.h"
#include "support/temp_directory.h"

namespace qumo {
namespace {

using qumo::testing::AttributeDouble;
using qumo::testing::AttributeString;
using qumo::testing::DataSetDoubles;
using qumo::testing::ObjectPaths;

class DetailsGroupTest : public ::testing::Test {
 protected:
  void SetUp() override { file = hdf::H5OpenFile(dir.File("details.h5"), H5F_ACC_TRUNC); }
  // Declared before `file`: members are destroyed in reverse order, so the fixture lets go of its
  // file handle before the directory object is destroyed.
  qumo::testing::TempDirectory dir;
  std::shared_ptr<H5::H5File> file;
};

TEST_F(DetailsGroupTest, AGroupAppearsWithItsFirstWrite) {
  const DetailsGroup stage(file, "/Algorithms/Track/07 Step Trajectories");
  const DetailsGroup left = stage.Child("Left Ankle");
  const DetailsGroup unused = left.Child("Steps/00000");
  // Three handles exist by now, yet the file has no objects at all.
  EXPECT_TRUE(ObjectPaths(*file).empty());
  EXPECT_EQ(unused.Path(), "/Algorithms/Track/07 Step Trajectories/Left Ankle/Steps/00000");

  left.Child("Steps/00001").Write("position", arma::mat{{1, 2}, {3, 4}});
  // Only the written child and its ancestors are listed. Steps/00000, whose handle was never
  // written through, is absent.
  EXPECT_EQ(ObjectPaths(*file, "/Algorithms/Track/07 Step Trajectories"),
            (std::vector<std::string>{"/Algorithms/Track/07 Step Trajectories/Left Ankle",
                                      "/Algorithms/Track/07 Step Trajectories/Left Ankle/Steps",
                                      "/Algorithms/Track/07 Step Trajectories/Left Ankle/Steps/00001",
                                      "/Algorithms/Track/07 Step Trajectories/Left Ankle/Steps/00001/position"}));
}

TEST_F(DetailsGroupTest, WritesOfAnOpenGroupAndOfItsChildrenLandAtTheirPaths) {
  const DetailsGroup stage(file, "/A/01 Stage");
  stage.Attribute("count", 2.0);
  const DetailsGroup copy = stage;  // shares the open group
  copy.Write("values", arma::vec{1.0, 2.0});
  const DetailsGroup side = stage.Child("Right");
  side.Write("x", arma::vec{3.0});
  side.Child("Steps/00002").Attribute("theta", 0.5);
  side.Attribute("name", std::string("right"), false);
  // With false as the last argument an existing attribute stays as it is, so the name read back
  // below is still "right".
  side.Attribute("name", std::string("ignored"), false);
  // A second handle for a group that `side` has already created: the write has to join that group,
  // and x must survive beside y.
  stage.Child("Right").Write("y", arma::uvec{4});
  EXPECT_EQ(AttributeDouble(*file, "/A/01 Stage", "count"), 2.0);
  EXPECT_EQ(DataSetDoubles(*file, "/A/01 Stage/values"), (std::vector<double>{1.0, 2.0}));
  EXPECT_EQ(DataSetDoubles(*file, "/A/01 Stage/Right/x"), std::vector<double>{3.0});
  EXPECT_EQ(DataSetDoubles(*file, "/A/01 Stage/Right/y"), std::vector<double>{4.0});
  EXPECT_EQ(AttributeDouble(*file, "/A/01 Stage/Right/Steps/00002", "theta"), 0.5);
  EXPECT_EQ(AttributeString(*file, "/A/01 Stage/Right", "name"), "right");
}

TEST_F(DetailsGroupTest, OpenCreatesTheGroupAndItsLaterChildrenLandBelowIt) {
  const DetailsGroup steps = DetailsGroup(file, "/S/Left Ankle").Child("Steps");
  steps.Open();
  EXPECT_EQ(ObjectPaths(*file), (std::vector<std::string>{"/S", "/S/Left Ankle", "/S/Left Ankle/Steps"}));
  // Opening again must leave the existing group usable for the children that follow.
  steps.Open();
  steps.Child("00000").Write("p", arma::vec{1.0});
  steps.Child("00001").Attribute("theta", 0.5);
  // Both handles for 00001 are new, the second one meeting a group that exists already. Its theta
  // is missing from the listing below because attributes are not objects with a path.
  steps.Child("00001").Child("deeper").Write("q", arma::vec{2.0});
  EXPECT_EQ(
      ObjectPaths(*file, "/S/Left Ankle/Steps"),
      (std::vector<std::string>{"/S/Left Ankle/Steps/00000", "/S/Left Ankle/Steps/00000/p", "/S/Left Ankle/Steps/00001",
                                "/S/Left Ankle/Steps/00001/deeper", "/S/Left Ankle/Steps/00001/deeper/q"}));
  EXPECT_EQ(AttributeDouble(*file, "/S/Left Ankle/Steps/00001", "theta"), 0.5);
}

TEST_F(DetailsGroupTest, AnEmptyPathIsTheRoot) {
  const DetailsGroup root(file, "");
  root.Write("top", arma::vec{1.0});
  root.Child("Below").Write("v", arma::vec{2.0});
  EXPECT_EQ(ObjectPaths(*file), (std::vector<std::string>{"/Below", "/Below/v", "/top"}));
}

TEST_F(DetailsGroupTest, AClosedFileTakesNoMoreWrites) {
  const std::string path = dir.File("details.h5");
  {
    // The inner scope destroys the handle before the file is reopened for reading, since HDF5
    // objects that are still open can keep a closed file open underneath.
    const DetailsGroup group(file, "/G");
    group.Write("before", arma::vec{1.0});
    // The shared pointer stays non-null after this, so a null check alone would not notice that
    // the file is gone.
    file->close();
    EXPECT_NO_THROW(group.Write("after", arma::vec{2.0}));
    EXPECT_NO_THROW(group.Child("C").Attribute("a", 1.0));
    EXPECT_NO_THROW(DetailsGroup(file, "/H").Write("late", arma::vec{3.0}));
  }
  file.reset();
  EXPECT_EQ(ObjectPaths(qumo::testing::OpenForReading(path)), (std::vector<std::string>{"/G", "/G/before"}));
}

TEST(DetailsGroupNoFile, EveryWriterIsANoOp) {
  const DetailsGroup none(nullptr, "/A");
  EXPECT_FALSE(none.IsOpen());
  EXPECT_NO_THROW(none.Write("x", arma::mat(1, 1, arma::fill::ones)));
  EXPECT_NO_THROW(none.Child("B").Attribute("a", 1.0));
  EXPECT_NO_THROW(none.Attribute("s", std::string("v"), true));
  EXPECT_NO_THROW(none.Open());
  EXPECT_EQ(none.Child("B").Path(), "/A/B");
}

}  // namespace
}  // namespace qumo

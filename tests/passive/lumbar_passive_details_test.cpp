// What the gait sequence detectors leave in the details file: the names and
// shapes a reader of the file relies on.
#include <H5Cpp.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "passive/lumbar_passive.h"
#include "passive/lumbar_runs.h"
#include "support/hdf_read_back.h"

namespace qumo {
namespace {

// Ten seconds at 128 Hz, walking from 1 s to about 9 s.
testing::LumbarDaySettings TenSecondWalk() {
  testing::LumbarDaySettings settings;
  settings.duration = 10.0;
  settings.bouts = {{1.0, 15, 0.55, 0.65}};
  return settings;
}

// A missing path is recorded as a test failure and answered with an empty shape, so the comparison
// at the caller fails as well and the HDF5 library is not asked to open something that is not
// there.
std::vector<hsize_t> Shape(const H5::H5File& file, const std::string& path) {
  EXPECT_TRUE(file.nameExists(path)) << path;
  return file.nameExists(path) ? testing::DataSetDims(file, path) : std::vector<hsize_t>{};
}

TEST(LumbarPassiveDetails, DetectorAWritesItsWindowsUnderItsGroup) {
  const auto run = testing::OpenLumbarDay(TenSecondWalk());
  LumbarPassive lumbar(*run->set);
  lumbar.DetectGaitSequences(LumbarPassive::GSDA);
  // The count is kept to check that the file holds one start and one end for each sequence the
  // detector returned.
  const std::size_t sequences = lumbar.gaitSequences.size();
  run->Close();
  const H5::H5File details = testing::OpenForReading(run->DetailsPath());
  const std::string g = "/Algorithms/LumbarPassive/GSDA/";
  // 1280 samples at 128 Hz are 1000 at 100 Hz; 901 band-passed samples make 7 windows.
  EXPECT_EQ(Shape(details, "/Algorithms/LumbarPassive/acc"), (std::vector<hsize_t>{1000, 3}));
  EXPECT_EQ(Shape(details, g + "h"), std::vector<hsize_t>{201});
  EXPECT_EQ(Shape(details, g + "sineGaitTemplate"), std::vector<hsize_t>{51});
  // A full convolution of 1000 samples with the 51-sample template has 1000 + 51 - 1 = 1050
  // values. The walking flags below are back to one per sample at 100 Hz.
  EXPECT_EQ(Shape(details, g + "convV"), std::vector<hsize_t>{1050});
  EXPECT_EQ(Shape(details, g + "bWalking"), std::vector<hsize_t>{1000});
  const std::vector<unsigned long long> active = testing::DataSetUInt64(details, g + "iActivityDetected");
  // Stops before back() is called on an empty vector. It also ensures that the walk was noticed at
  // all, without which the checks per active window would say little.
  ASSERT_FALSE(active.empty());
  // Window numbers count from zero, so with seven windows the largest is 6.
  EXPECT_LE(active.back(), 6u);
  // Only active windows are stored, each with 300 values, which is 3 s at 100 Hz. Multiplying both
  // dimensions checks the amount of data without fixing which dimension is the window.
  EXPECT_EQ(Shape(details, g + "convMatV")[0] * Shape(details, g + "convMatV")[1], 300u * active.size());
  for (const std::string name : {"nPeaksV", "nPeaksAP"}) {
    EXPECT_EQ(Shape(details, g + name), std::vector<hsize_t>{active.size()}) << name;
  }
  for (const std::string name : {"iGaitConvV", "iGaitMeanV", "iGaitConvAP", "iGaitV", "iGait"}) {
    EXPECT_TRUE(details.nameExists(g + name)) << name;
  }
  EXPECT_EQ(Shape(details, g + "tStart"), std::vector<hsize_t>{sequences});
  EXPECT_EQ(Shape(details, g + "tEnd"), std::vector<hsize_t>{sequences});
}

TEST(LumbarPassiveDetails, DetectorBWritesItsChainAndTheEnvelopeAtTheRoot) {
  const auto run = testing::OpenLumbarDay(testing::ThreeBoutDay(1, false));
  LumbarPassive lumbar(*run->set);
  lumbar.DetectGaitSequences(LumbarPassive::GSDB);
  const std::size_t sequences = lumbar.gaitSequences.size();
  // Without any sequence the loop over the starts at the end would pass without checking anything.
  ASSERT_GT(sequences, 0u);
  run->Close();
  const H5::H5File details = testing::OpenForReading(run->DetailsPath());
  const std::string g = "/Algorithms/LumbarPassive/GSDB/";
  const std::vector<hsize_t> samples = Shape(details, g + "accN40");
  // Filtering must keep the length, because positions found in the filtered signal are later
  // turned into seconds by the 40 Hz rate alone.
  EXPECT_EQ(Shape(details, g + "accN40Filt9"), samples);
  // The threshold is stored as an attribute of the group and not as a data set, so a reader has to
  // look for it there.
  const double threshold = testing::AttributeDouble(details, "/Algorithms/LumbarPassive/GSDB", "threshold");
  EXPECT_GT(threshold, 0.0);
  // On this day the threshold must differ from exactly 0.15; an analysis that merely stored that
  // constant would fail here.
  EXPECT_NE(threshold, 0.15);
  // The envelope lies at the root of the file and not in the detector's group, unlike the names
  // checked next.
  EXPECT_TRUE(details.nameExists("/HilbertEnvelope"));
  for (const std::string name :
       {"iMinima", "iMaxima", "gsMinimaStarts", "gsMinimaEnds", "gsMaximaStarts", "gsMaximaEnds", "tStartInitial",
        "tEndInitial", "tStartExtended", "tEndExtended", "nSteps"}) {
    EXPECT_TRUE(details.nameExists(g + name)) << name;
  }
  // The final bouts as sample positions: seconds are (position + 1) / 40.
  const std::vector<double> starts = testing::DataSetDoubles(details, g + "tStart");
  ASSERT_EQ(starts.size(), sequences);
  // The stored values are zero-based 40 Hz positions while the sequences are in seconds. Position
  // 39 is thus (39 + 1) / 40 = 1.0 s; leaving out the + 1 would shift each bout by 0.025 s.
  for (std::size_t i = 0; i < sequences; ++i) EXPECT_DOUBLE_EQ(lumbar.gaitSequences[i].start, (starts[i] + 1.0) / 40.0);
}

}  // namespace
}  // namespace qumo

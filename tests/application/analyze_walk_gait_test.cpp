// The walk test end to end on simulated walks with feet, ankles, lumbar and
// sternum sensors: the foot and ankle gait against the simulator's truth,
// the trunk ranges of motion on the foot gait's valid stride pairs, and the
// joint angles feeding the joint ranges of motion.
#include <H5Cpp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <armadillo>
#include <cmath>
#include <iterator>
#include <string>
#include <vector>

#include "analyze_walk_fixture.h"
#include "application/walk_stages.h"
#include "foundation/message_code.h"
#include "foundation/units.h"
#include "hdf/hdf_file.h"
#include "recording/monitor_set.h"
#include "support/expect_near.h"
#include "support/hdf_read_back.h"

namespace qumo {
namespace {

using testing::DataSetDoubles;
using testing::DataSetMatrix;
using testing::MessageCount;
using testing::OpenForReading;
using testing::PathExists;
using testing::RunResult;
using testing::Walk;
using testing::WalkInput;

const std::string kFootGait = "/Measures/Gait/Lower Limb/";
const std::string kAnkleGait = "/Measures/Gait/Ankles/";

double MeanOfFinite(const std::vector<double>& values) {
  std::vector<double> finite;
  std::copy_if(values.begin(), values.end(), std::back_inserter(finite), [](double v) { return std::isfinite(v); });
  return testing::Mean(finite);
}

class WalkGaitRun : public testing::WalkTestRun {
 protected:
  // The foot gait's valid stride pairs as the walk test computes them (the
  // analysis is deterministic), and the recording's epoch days.
  void FindStridePairs() {
    monitors::MonitorSet recording(hdf::H5OpenFile(File("walk.h5"), H5F_ACC_RDONLY), nullptr, nullptr);
    recording.SetBiasRemoval(true);
    recording.SetStillAtStart(true);
    // The foot gait is told the heading-rate turns, as in the walk test.
    stridePairs_ = AnalyseFootGait(recording, HeadingRateTurns(recording)).validStridePairs;
    epochDays_ = recording.GetEpochDays();
  }

  // The first sample at or after each event.
  arma::umat StridePairIndices() const {
    arma::umat indices(stridePairs_.n_rows, stridePairs_.n_cols);
    for (arma::uword i = 0; i < stridePairs_.n_elem; ++i) {
      const auto at = std::lower_bound(epochDays_.begin(), epochDays_.end(), stridePairs_(i));
      indices(i) = static_cast<arma::uword>(at - epochDays_.begin());
    }
    return indices;
  }

  double Seconds(double epochDay) const { return (epochDay - epochDays_(0)) * kSecondsPerDay; }

  // Rows whose two strides lie outside every true turn.
  std::vector<arma::uword> StraightRows(const testing::GroundTruth& truth) const {
    std::vector<arma::uword> rows;
    for (arma::uword i = 0; i < stridePairs_.n_rows; ++i) {
      const double start = Seconds(stridePairs_(i, 0));
      const double end = Seconds(std::max(stridePairs_(i, 2), stridePairs_(i, 3)));
      const bool inTurn = std::any_of(truth.turns.begin(), truth.turns.end(), [&](const testing::TurnTruth& turn) {
        return end > turn.start && start < turn.end;
      });
      if (!inTurn) {
        rows.push_back(i);
      }
    }
    return rows;
  }

  arma::mat stridePairs_;
  arma::vec epochDays_;
};

TEST_F(WalkGaitRun, AWholeWalkAgainstTheTruth) {
  for (const bool noisy : {false, true}) {
    SCOPED_TRACE(noisy ? "noisy" : "noise-free");
    const testing::SimulatedRecording walk = WriteWalk(Walk([&](WalkInput& w) {
      w.noisy = noisy;
      w.anklesOnTheJoint = true;
    }));
    const RunResult result = RunWalk({});
    ASSERT_EQ(result.status, 0) << result.standardError;
    FindStridePairs();
    ASSERT_GT(stridePairs_.n_rows, 10u);

    const H5::H5File output = OpenForReading(File("out.h5"));
    const testing::TruthMeans truth = testing::StraightStrideMeans(walk.truth);
    // "Cadence" holds the step cadence, steps per minute.
    EXPECT_NEAR(MeanOfFinite(DataSetDoubles(output, kFootGait + "Cadence/values")), truth.cadence,
                0.01 * truth.cadence);
    EXPECT_NEAR(MeanOfFinite(DataSetDoubles(output, kFootGait + "Gait Speed/values")), truth.length / truth.duration,
                0.03 * truth.length / truth.duration);
    EXPECT_NEAR(MeanOfFinite(DataSetDoubles(output, kFootGait + "Stride Length/values")), truth.length,
                0.01 * truth.length);

    const double sample = 1.0 / kRate;
    EXPECT_NEAR(MeanOfFinite(DataSetDoubles(output, kAnkleGait + "Stride Duration/values")), truth.duration,
                noisy ? 2 * sample : sample);
    EXPECT_NEAR(MeanOfFinite(DataSetDoubles(output, kAnkleGait + "Step Cadence/values")), truth.cadence,
                0.01 * truth.cadence);
    EXPECT_NEAR(MeanOfFinite(DataSetDoubles(output, kAnkleGait + "Stride Length/values")), truth.length,
                0.02 * truth.length);

    // One row per valid stride pair; on the straight passes the pelvis rolls
    // by +-3 and turns by +-5 degrees, the thorax by +-1.5 and +-3 degrees.
    const std::vector<arma::uword> straight = StraightRows(walk.truth);
    ASSERT_GT(straight.size(), 10u);
    struct Trunk {
      std::string path;
      double coronal;
      double transverse;
    };
    for (const Trunk& trunk : {Trunk{"/Measures/Gait/Lumbar/", 6.0, 10.0}, Trunk{"/Measures/Gait/Trunk/", 3.0, 6.0}}) {
      SCOPED_TRACE(trunk.path);
      const arma::mat coronal = DataSetMatrix(output, trunk.path + "Coronal Range of Motion/values");
      const arma::mat transverse = DataSetMatrix(output, trunk.path + "Transverse Range of Motion/values");
      ASSERT_EQ(coronal.n_rows, stridePairs_.n_rows);
      ASSERT_EQ(transverse.n_rows, stridePairs_.n_rows);
      for (const arma::uword row : straight) {
        SCOPED_TRACE(row);
        testing::ExpectNear(coronal.row(row), arma::rowvec(coronal.n_cols).fill(trunk.coronal), 0.1);
        testing::ExpectNear(transverse.row(row), arma::rowvec(transverse.n_cols).fill(trunk.transverse), 0.5);
      }
    }
    EXPECT_EQ(MessageCount(File("out.h5"), "NEEDED_SENSOR_MISSING"), 0.0);
  }
}

// The joint angles written by the kinematics stage are what the joint ranges
// of motion are computed from, stride by stride.
TEST_F(WalkGaitRun, JointAnglesFeedTheJointRangesOfMotion) {
  WriteWalk(Walk([](WalkInput& w) {
    w.seed = 2;
    w.shanksAsLowerLegs = true;
  }));
  const RunResult result = RunWalk({"-k"});
  ASSERT_EQ(result.status, 0) << result.standardError;
  for (const std::string file : {"out.h5", "details.h5"}) {
    EXPECT_GE(MessageCount(File(file), "NEEDED_SENSOR_MISSING"), 1.0) << file << ": no ankle sensors";
  }
  FindStridePairs();
  ASSERT_GT(stridePairs_.n_rows, 10u);
  const arma::umat indices = StridePairIndices();

  const H5::H5File output = OpenForReading(File("out.h5"));
  struct Angle {
    std::string name;  // metric folder
    std::string axis;  // angle data set
    bool moves;        // the simulated ankle bends in this angle
  };
  for (const Angle& angle :
       {Angle{"Flexion", "Z", true}, Angle{"Abduction", "X", false}, Angle{"Rotation", "Y", false}}) {
    SCOPED_TRACE(angle.name);
    arma::mat expectedMinimum(indices.n_rows, 2);
    arma::mat expectedMaximum(indices.n_rows, 2);
    arma::mat expectedTimes(indices.n_rows, 2);
    for (arma::uword side = 0; side < 2; ++side) {
      const std::string path =
          std::string("/Processed/Joint Angles/Ankle/") + (side == 0 ? "Left/" : "Right/") + angle.axis;
      ASSERT_TRUE(PathExists(output, path));
      const arma::mat angles = DataSetMatrix(output, path);
      ASSERT_EQ(angles.n_rows, epochDays_.n_elem);
      for (arma::uword i = 0; i < indices.n_rows; ++i) {
        const arma::vec stride = angles.col(0).rows(indices(i, side), indices(i, side + 2));
        expectedMinimum(i, side) = stride.min();
        expectedMaximum(i, side) = stride.max();
        expectedTimes(i, side) = Seconds((epochDays_(indices(i, side)) + epochDays_(indices(i, side + 2))) * 0.5);
      }
    }
    if (angle.moves) {
      // The flexion swings over every stride, so equal values are no coincidence.
      EXPECT_GT(arma::min(arma::vectorise(expectedMaximum - expectedMinimum)), 1.0);
    }
    const std::string metric = "/Measures/Gait/Joint/Ankle/" + angle.name + "/";
    // The stride times confirm that the strides are the same samples.
    testing::ExpectNear(DataSetMatrix(output, metric + "Minimum/seconds"), expectedTimes, 1e-6);
    testing::ExpectNear(DataSetMatrix(output, metric + "Minimum/values"), expectedMinimum, 1e-9);
    testing::ExpectNear(DataSetMatrix(output, metric + "Maximum/values"), expectedMaximum, 1e-9);
    testing::ExpectNear(DataSetMatrix(output, metric + "ROM/values"), arma::mat(expectedMaximum - expectedMinimum),
                        1e-9);
  }
}

}  // namespace
}  // namespace qumo

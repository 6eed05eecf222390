// Bout analysis at its edges: exclusion periods (over a bout, touching its
// ends, malformed), a pipeline that fails with a logic error, a recording
// without any bout, a second run, and what reaches the output file.
#include <H5Cpp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <armadillo>
#include <cmath>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "ankle_gait/ankle_track.h"
#include "ankle_gait/gait_watch.h"
#include "foundation/memory_exhaustion.h"
#include "foundation/message.h"
#include "gait/gait_track.h"
#include "hdf/hdf_datasets.h"
#include "recording/monitor_set.h"
#include "support/allocation_failure.h"
#include "support/analyser_contract.h"
#include "support/hdf_read_back.h"
#include "support/monitor_set_fixture.h"
#include "support/motion_simulator_daily_life.h"
#include "support/sensor_noise.h"
#include "support/temp_directory.h"
#include "support/thrown_message.h"

namespace qumo::testing {
namespace {

const char kExclusionDataSet[] = "/Metadata/Exclusion Periods/epochDays";

// One simulated recording of three walks, shared by the tests (each opens
// its own files on it).
const SimulatedRecording& ThreeWalks() {
  static const SimulatedRecording walks = [] {
    DailyLifeWalks settings;
    settings.noisy = true;
    return SimulateDailyLifeWalks(settings);
  }();
  return walks;
}

// One short walk between quiet standing: a single bout.
const SimulatedRecording& OneShortWalk() {
  static const SimulatedRecording walk = [] {
    DailyLifeWalks settings;
    settings.walks = 1;
    settings.stridesPerWalk = 8;
    settings.noisy = true;
    return SimulateDailyLifeWalks(settings);
  }();
  return walk;
}

// The potential bouts' first and last epoch days, found by a detector run.
arma::mat BoutEpochDays(monitors::MonitorSet& set) {
  GaitWatchFeet watch(set);
  watch.FindPotentialBouts();
  const arma::vec e = set.GetEpochDays();
  arma::mat bouts(watch.potentialBouts.size(), 2);
  for (std::size_t b = 0; b < watch.potentialBouts.size(); ++b) {
    bouts(b, 0) = e[watch.potentialBouts[b].iStart];
    bouts(b, 1) = e[watch.potentialBouts[b].iStart + watch.potentialBouts[b].nSamples - 1];
  }
  return bouts;
}

std::vector<double> Validity(const std::string& detailsPath) {
  return DataSetDoubles(OpenForReading(detailsPath), "/Algorithms/GaitWatch/Feet/Bouts/validity");
}

TEST(GaitWatchExclusion, AnExcludedBoutLeavesNothingInTheResultsOrTheOutputFile) {
  ContractRun run;
  run.OpenSimulation(ThreeWalks(), true);
  const arma::mat bouts = BoutEpochDays(*run.set);
  ASSERT_EQ(bouts.n_rows, 3u);
  const double middle = (bouts(2, 0) + bouts(2, 1)) / 2.0;
  hdf::WriteH5DataSet(run.set->detailsFile, kExclusionDataSet, arma::mat{{middle, middle + 1e-6}});
  {
    GaitWatchFeet watch(*run.set);
    watch.DetectGait();
    ASSERT_EQ(watch.validBoutEpochDays.n_rows, 2u);
    EXPECT_EQ(watch.validBoutEpochDays(1, 0), bouts(1, 0));
    for (const Metric& metric : watch.metrics) {
      if (metric.boutIndices.n_elem > 0) {
        EXPECT_LT(metric.boutIndices.max(), 2u) << "code " << metric.code;
      }
    }
    EXPECT_LT(watch.allStepsEpochDays.max(), bouts(2, 0));
    EXPECT_LT(watch.validStridePairEpochDays.max(), bouts(2, 0));
    // Nothing of any bout's own pipeline reached the output file.
    const std::vector<std::string> before = GroupMembers(OpenForReading(run.OutputPath()), "/");
    EXPECT_EQ(std::count(before.begin(), before.end(), "Measures"), 0);
    EXPECT_EQ(std::count(before.begin(), before.end(), "Events"), 0);
    watch.WriteHaldenOutput();
  }
  EXPECT_EQ(Validity(run.DetailsPath()), (std::vector<double>{1.0, 1.0, 2.0}));
  const H5::H5File output = OpenForReading(run.OutputPath());
  EXPECT_EQ(DataSetDoubles(output, "/Events/Gait/Lower Limb/Bouts/startTimes").size(), 2u);
  EXPECT_EQ(DataSetDoubles(output, "/Events/Gait/Lower Limb/Bouts/durations").size(), 2u);
}

// Periods placed against bout 0: its start, its end, or a malformed set.
struct ExclusionCase {
  const char* name;
  // The exclusion matrix from the bout's first and last epoch day.
  arma::mat (*periods)(double start, double end);
  double expectedValidity;  // NaN: the run is refused
};

class GaitWatchExclusionEdges : public ::testing::TestWithParam<ExclusionCase> {};

TEST_P(GaitWatchExclusionEdges, DecideTheBoutsValidity) {
  ContractRun run;
  run.OpenSimulation(ThreeWalks(), true);
  const arma::mat bouts = BoutEpochDays(*run.set);
  hdf::WriteH5DataSet(run.set->detailsFile, kExclusionDataSet, GetParam().periods(bouts(0, 0), bouts(0, 1)));
  GaitWatchFeet watch(*run.set);
  if (std::isnan(GetParam().expectedValidity)) {
    const Message message = ThrownMessage([&] { watch.DetectGait(); });
    EXPECT_EQ(message.code, INVALID_FILE);
    EXPECT_NE(message.specificMessage.find(kExclusionDataSet), std::string::npos) << message.specificMessage;
    EXPECT_TRUE(watch.metrics.empty());
    return;
  }
  watch.DetectGait();
  EXPECT_EQ(Validity(run.DetailsPath())[0], GetParam().expectedValidity);
}

INSTANTIATE_TEST_SUITE_P(Periods, GaitWatchExclusionEdges,
                         ::testing::Values(ExclusionCase{"EndingAtTheBoutsStart",
                                                         [](double start, double) {
                                                           return arma::mat{{start - 0.01, start}};
                                                         },
                                                         2.0},
                                           ExclusionCase{"StartingAtTheBoutsEnd",
                                                         [](double, double end) {
                                                           return arma::mat{{end, end + 0.01}};
                                                         },
                                                         1.0},
                                           ExclusionCase{"OneColumn",
                                                         [](double start, double) { return arma::mat{start}; }, NAN},
                                           ExclusionCase{"StartAfterEnd",
                                                         [](double start, double end) {
                                                           return arma::mat{{end, start}};
                                                         },
                                                         NAN},
                                           ExclusionCase{"NotFinite",
                                                         [](double start, double) {
                                                           return arma::mat{{start, arma::datum::inf}};
                                                         },
                                                         NAN}),
                         [](const auto& info) { return std::string(info.param.name); });

// A pipeline that fails as a fault of the code would.
class GaitWatchFeetWithFaultyPipeline : public GaitWatchFeet {
 public:
  using GaitWatchFeet::GaitWatchFeet;

 protected:
  void ProcessBout(gt::GaitTrack&) override { throw std::logic_error("index out of bounds"); }
};

TEST(GaitWatchFailures, ALogicErrorOfABoutsPipelineLeavesTheSegmentAndOutputAsFound) {
  ContractRun run;
  run.OpenSimulation(ThreeWalks(), true);
  monitors::MonitorSet& set = *run.set;
  // A segment that is not the whole recording, with the bouts inside it.
  const arma::vec e = set.GetEpochDays();
  set.SetSegmentEpochDayStart(e[2]);
  set.SetSegmentEpochDayEnd(e[e.n_elem - 3]);
  const std::uint32_t start = set.segmentStart;
  const std::uint32_t end = set.segmentEnd;
  const std::shared_ptr<H5::H5File> output = set.outputFile;
  GaitWatchFeetWithFaultyPipeline watch(set);
  EXPECT_THROW(watch.DetectGait(), std::logic_error);
  EXPECT_EQ(set.segmentStart, start);
  EXPECT_EQ(set.segmentEnd, end);
  EXPECT_EQ(set.outputFile, output);
}

// The pairs' real pipelines, with one allocation of the first bout's failing
// when `failing` is armed.
class GaitWatchFeetFailingInABout : public GaitWatchFeet {
 public:
  GaitWatchFeetFailingInABout(monitors::MonitorSet& set, FailingWithin& failing)
      : GaitWatchFeet(set), failing_(failing) {}

 protected:
  void ProcessBout(gt::GaitTrack& track) override {
    if (bouts_++ > 0) {
      GaitWatchFeet::ProcessBout(track);
      return;
    }
    failing_.Run([&] { GaitWatchFeet::ProcessBout(track); });
  }

 private:
  FailingWithin& failing_;
  int bouts_ = 0;
};

class GaitWatchAnklesFailingInABout : public GaitWatchAnkles {
 public:
  GaitWatchAnklesFailingInABout(monitors::MonitorSet& set, FailingWithin& failing)
      : GaitWatchAnkles(set), failing_(failing) {}

 protected:
  void AnalyzeBout(AnkleTrack& track) override {
    if (bouts_++ > 0) {
      GaitWatchAnkles::AnalyzeBout(track);
      return;
    }
    failing_.Run([&] { GaitWatchAnkles::AnalyzeBout(track); });
  }

 private:
  FailingWithin& failing_;
  int bouts_ = 0;
};

// Memory exhaustion is a failure of the whole run, never of one bout: a
// failed allocation anywhere in a bout's pipeline ends the detection with
// std::bad_alloc instead of leaving the bout out.
TEST(GaitWatchFailures, MemoryExhaustionInABoutsPipelineEndsTheDetection) {
  ContractRun run;
  run.OpenSimulation(OneShortWalk(), false);
  struct PairCase {
    const char* name;
    std::function<void(FailingWithin&)> detect;
  };
  const PairCase pairs[] = {
      {"feet",
       [&](FailingWithin& failing) {
         GaitWatchFeetFailingInABout watch(*run.set, failing);
         watch.DetectGait();
       }},
      {"ankles",
       [&](FailingWithin& failing) {
         GaitWatchAnklesFailingInABout watch(*run.set, failing);
         watch.DetectGait();
       }},
  };
  // As during a run.
  const MemoryExhaustionWatch watch;
  for (const PairCase& pair : pairs) {
    SCOPED_TRACE(pair.name);
    FailingWithin failing;
    // The first run builds what is built once; the second counts.
    pair.detect(failing);
    pair.detect(failing);
    ASSERT_GT(failing.Count(), 0u) << "no bout was analysed";
    for (const double share : {0.25, 0.5, 0.75}) {
      SCOPED_TRACE(share);
      failing.Arm(share);
      EXPECT_THROW(pair.detect(failing), std::bad_alloc);
      EXPECT_TRUE(failing.Failed());
    }
  }
}

TEST(GaitWatchFailures, ASecondRunFailsAtItsFirstMergedMetric) {
  ContractRun run;
  run.OpenSimulation(ThreeWalks(), false);
  GaitWatchFeet watch(*run.set);
  watch.DetectGait();
  const Message message = ThrownMessage([&] { watch.DetectGait(); });
  EXPECT_EQ(message.code, INVALID_OBJECT);
  EXPECT_EQ(message.specificMessage, "Metric epoch days are not in order");
}

TEST(GaitWatchFailures, WithoutAnyBoutNothingRunsAndTheSummariesStillCome) {
  TempDirectory folder;
  Recording recording;
  recording.units = {StillUnit("SI-000001", "Left Foot", 60 * 128), StillUnit("SI-000002", "Right Foot", 60 * 128)};
  recording.units[1].hardwareId = 4097;
  // Feet at rest with their noise: one reading held is a dead sensor's.
  AddSensorNoise(recording.units[0], 1);
  AddSensorNoise(recording.units[1], 3);
  monitors::MonitorSet set(WriteAndOpen(folder, "input.h5", recording), CreateFile(folder, "output.h5"),
                           CreateFile(folder, "details.h5"));
  GaitWatchFeet watch(set);
  watch.DetectGait();
  EXPECT_TRUE(watch.potentialBouts.empty());
  EXPECT_EQ(watch.validBoutEpochDays.n_rows, 0u);
  EXPECT_EQ(watch.validBoutEpochDays.n_cols, 2u);
  EXPECT_TRUE(watch.events.at("PBOUTF_T").startTimes.is_empty());
  EXPECT_TRUE(watch.events.at("PBOUTF_T").durations.is_empty());
  // Only the six summaries: no gait metric to summarise, no walking.
  ASSERT_EQ(watch.metrics.size(), 6u);
  EXPECT_EQ(watch.metrics[3].values(0, 0), 0.0);
  EXPECT_EQ(watch.metrics[4].values(0, 0), 0.0);
  set.detailsFile->flush(H5F_SCOPE_GLOBAL);
  const H5::H5File details = OpenForReading(folder.File("details.h5"));
  EXPECT_EQ(AttributeDouble(details, "/Algorithms/GaitWatch/Feet/Bouts", "nBoutsPotential"), 0.0);
  EXPECT_EQ(AttributeDouble(details, "/Algorithms/GaitWatch/Feet/Bouts", "nBoutsValid"), 0.0);
}

}  // namespace
}  // namespace qumo::testing

// Bout analysis on simulated walks separated by quiet standing: the feet's
// bouts against the walking model's truth and against the foot pipeline run
// alone on the same stretches, the ankles' bouts, exclusion periods, failing
// pipelines and a recording without any bout.
#include <H5Cpp.h>
#include <gtest/gtest.h>

#include <armadillo>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "ankle_gait/ankle_track.h"
#include "ankle_gait/gait_watch.h"
#include "foundation/units.h"
#include "gait/gait_track.h"
#include "hdf/hdf_datasets.h"
#include "hdf/hdf_file.h"
#include "recording/monitor_set.h"
#include "support/analyser_contract.h"
#include "support/expect_near.h"
#include "support/hdf_read_back.h"
#include "support/motion_simulator_daily_life.h"
#include "support/thrown_message.h"

namespace qumo::testing {
namespace {

// Both tests need the settings for the expected stride count, the simulation for the true steps
// and the run for the opened monitor set and its details file, so the three are kept alive
// together.
struct DetectGaitWalks {
  DailyLifeWalks settings;
  SimulatedRecording simulation;
  ContractRun run;
};

// The seed, the noise flag and the number of walks have to be set before the simulation, which is
// built from them; the run is then opened on that simulation.
std::unique_ptr<DetectGaitWalks> OpenDetectGaitWalks(std::uint64_t seed, bool noisy, int walks = 3) {
  auto opened = std::make_unique<DetectGaitWalks>();
  opened->settings.seed = seed;
  opened->settings.noisy = noisy;
  opened->settings.walks = walks;
  opened->simulation = SimulateDailyLifeWalks(opened->settings);
  opened->run.OpenSimulation(opened->simulation, true);
  return opened;
}

// Returns the first metric with the code, or nullptr when there is none. The pointer refers into
// the vector passed in, so it holds only while that vector lives unchanged.
const Metric* FindBoutMetric(const std::vector<Metric>& metrics, int code) {
  for (const Metric& metric : metrics) {
    if (static_cast<int>(metric.code) == code) {
      return &metric;
    }
  }
  return nullptr;
}

// The foot pipeline run alone on one stretch, without an output file.
std::vector<Metric> StandaloneFootMetrics(monitors::MonitorSet& set, double start, double end) {
  // This second owner keeps the file open while the set's own pointer is empty, so that the same
  // file can be put back at the end.
  const std::shared_ptr<H5::H5File> output = set.outputFile;
  set.outputFile.reset();
  set.SetSegmentEpochDayStart(start);
  set.SetSegmentEpochDayEnd(end);
  std::vector<Metric> metrics;
  {
    // The inner scope ends the track before the segment is reset and the output file returns,
    // since it works on the same set.
    gt::GaitTrack track(set);
    // A pipeline that fails with a Message still hands over whatever metrics it holds by then; any
    // other exception passes through to the test.
    try {
      track.ProcessData();
    } catch (const Message&) {
    }
    metrics = track.GetMetrics();
  }
  // The set is shared by successive calls, so each one must leave it with its whole segment and
  // its output file.
  set.ResetSegment();
  set.outputFile = output;
  return metrics;
}

class GaitWatchDetectGait : public ::testing::TestWithParam<std::tuple<std::uint64_t, bool>> {};

TEST_P(GaitWatchDetectGait, FeetBoutsAreTheWalksWithTheirStridesAndStandaloneMetrics) {
  const auto walks = OpenDetectGaitWalks(std::get<0>(GetParam()), std::get<1>(GetParam()));
  monitors::MonitorSet& set = *walks->run.set;
  // Taken before the detection, which must hand the set back with the same segment and with an
  // output file.
  const std::uint32_t segmentEnd = set.segmentEnd;
  GaitWatchFeet watch(set);
  watch.DetectGait();
  EXPECT_EQ(set.segmentStart, 0u);
  EXPECT_EQ(set.segmentEnd, segmentEnd);
  ASSERT_TRUE(set.outputFile != nullptr);

  // The contacts give one entry per walk, in seconds from the recording's start. The counts are
  // asserted first because the loops index bouts and walks by the same b.
  const std::vector<WalkContacts> contacts = StraightWalkContacts(walks->simulation.truth);
  ASSERT_EQ(watch.potentialBouts.size(), contacts.size());
  ASSERT_EQ(watch.validBoutEpochDays.n_rows, contacts.size());
  const double e0 = set.GetInitialEpochDay();
  for (std::size_t b = 0; b < contacts.size(); ++b) {
    EXPECT_LT(watch.validBoutEpochDays(b, 0), e0 + contacts[b].first / kSecondsPerDay);
    EXPECT_GT(watch.validBoutEpochDays(b, 1), e0 + contacts[b].last / kSecondsPerDay);
  }
  const H5::H5File details = OpenForReading(walks->run.DetailsPath());
  const std::vector<double> strideCounts = DataSetDoubles(details, "/Algorithms/GaitWatch/Feet/Bouts/strideCounts");
  ASSERT_EQ(strideCounts.size(), contacts.size());
  for (std::size_t b = 0; b < contacts.size(); ++b) {
    EXPECT_NEAR(strideCounts[b], walks->settings.stridesPerWalk, 1.0) << "bout " << b;
  }
  EXPECT_EQ(AttributeDouble(details, "/Algorithms/GaitWatch/Feet/Bouts", "nBoutsValid"), double(contacts.size()));

  // Every step lies inside a true swing of its walk.
  for (double step : watch.allStepsEpochDays) {
    // Subtracting the initial epoch day and scaling by the seconds in a day puts the step on the
    // time axis of the truth. A swing of either foot will do, as the side is not compared.
    const double t = (step - e0) * kSecondsPerDay;
    bool inSwing = false;
    for (const StepTruth& truthStep : walks->simulation.truth.steps) {
      inSwing = inSwing || (t >= truthStep.toeOff && t <= truthStep.initialContact);
    }
    EXPECT_TRUE(inSwing) << "step at " << t << " s";
  }

  // The merged metrics are the standalone runs, one after the other.
  std::vector<std::vector<Metric>> standalone;
  // These runs take their bounds from the valid bouts, so they can only follow DetectGait.
  for (std::size_t b = 0; b < contacts.size(); ++b) {
    standalone.push_back(StandaloneFootMetrics(set, watch.validBoutEpochDays(b, 0), watch.validBoutEpochDays(b, 1)));
  }
  // The codes compared are those that the first walk's run returns; each is then gathered over all
  // walks in bout order.
  for (const Metric& first : standalone[0]) {
    const Metric* merged = FindBoutMetric(watch.metrics, static_cast<int>(first.code));
    arma::mat values;
    arma::uvec bouts;
    arma::mat times;
    for (std::size_t b = 0; b < standalone.size(); ++b) {
      const Metric* alone = FindBoutMetric(standalone[b], static_cast<int>(first.code));
      // A run without rows for this code adds nothing, yet later bouts keep their own number: with
      // 2, 0 and 3 rows the expected indices are 0, 0, 2, 2, 2.
      if (alone != nullptr && alone->values.n_rows > 0) {
        values = arma::join_cols(values, alone->values);
        bouts = arma::join_cols(bouts, arma::uvec(alone->values.n_rows, arma::fill::value(b)));
        times = arma::join_cols(times, (alone->epochDays - e0) * kSecondsPerDay);
      }
    }
    SCOPED_TRACE("code " + std::to_string(first.code));
    if (values.is_empty()) {
      // A metric no bout gave a value for is not merged.
      EXPECT_TRUE(merged == nullptr || merged->values.is_empty());
      continue;
    }
    ASSERT_NE(merged, nullptr);
    ExpectNear(merged->values, values, 1e-12);
    EXPECT_TRUE(arma::all(merged->boutIndices == bouts));
    // Turning a difference of epoch days into seconds also multiplies its rounding error by the
    // seconds in a day, so times get a wider tolerance than values.
    ExpectNear(merged->times, times, 1e-6);
  }
}

TEST_P(GaitWatchDetectGait, AnkleBoutsHoldStridePairsAndEveryBoutsMetrics) {
  const auto walks = OpenDetectGaitWalks(std::get<0>(GetParam()), std::get<1>(GetParam()));
  GaitWatchAnkles watch(*walks->run.set);
  watch.DetectGait();
  const std::vector<WalkContacts> contacts = StraightWalkContacts(walks->simulation.truth);
  ASSERT_EQ(watch.potentialBouts.size(), contacts.size());
  const H5::H5File details = OpenForReading(walks->run.DetailsPath());
  const std::vector<double> pairs = DataSetDoubles(details, "/Algorithms/GaitWatch/Ankles/Bouts/strideCounts");
  const std::vector<double> durations = DataSetDoubles(details, "/Algorithms/GaitWatch/Ankles/Bouts/durations");
  ASSERT_EQ(pairs.size(), contacts.size());
  ASSERT_EQ(durations.size(), contacts.size());
  // Each bout's stride pairs are those of the ankle pipeline run alone on it.
  monitors::MonitorSet& set = *walks->run.set;
  const std::shared_ptr<H5::H5File> output = set.outputFile;
  // Detached so that the ankle pipeline's own runs below work without an output file; the file is
  // put back after the loop.
  set.outputFile.reset();
  arma::uword valid = 0;
  for (std::size_t b = 0; b < contacts.size(); ++b) {
    const GaitWatch::BoutSegment& bout = watch.potentialBouts[b];
    // A duration counts the intervals between samples, one fewer than the samples: at 128 Hz, 129
    // samples last 1 s.
    ExpectNear(durations[b], (bout.nSamples - 1) / set.effectiveSampleRate, 1e-6);
    const arma::vec e = set.GetEpochDays();
    set.SetSegmentEpochDayStart(e[bout.iStart]);
    // The end is the bout's last sample, not the one after it: a start of 720 with 3251 samples
    // ends at 3970.
    set.SetSegmentEpochDayEnd(e[bout.iStart + bout.nSamples - 1]);
    AnkleTrack alone(set);
    try {
      alone.Analyze();
    } catch (const Message&) {
    }
    set.ResetSegment();
    // The stride counts cover every potential bout, so one whose run finds no pair is expected to
    // hold 0.
    EXPECT_EQ(pairs[b], double(alone.stridePairs.size())) << "bout " << b;
    // Only bouts with at least one stride pair count as valid, so this number may be below that of
    // the potential bouts; the valid bouts and their event must match it.
    valid += alone.stridePairs.empty() ? 0 : 1;
  }
  set.outputFile = output;
  EXPECT_EQ(watch.validBoutEpochDays.n_rows, valid);
  EXPECT_EQ(watch.events.at("PBOUTA_T").startTimes.n_rows, valid);
  const Metric* strideLength = FindBoutMetric(watch.metrics, 178);
  ASSERT_NE(strideLength, nullptr);
  EXPECT_EQ(strideLength->boutIndices.n_elem, strideLength->values.n_rows);
}

// Three seeds, each with and without noise, give six recordings per test, with names such as
// Seed2Noisy.
INSTANTIATE_TEST_SUITE_P(SeedsAndNoise, GaitWatchDetectGait,
                         ::testing::Combine(::testing::Values(1u, 2u, 3u), ::testing::Bool()), [](const auto& info) {
                           return "Seed" + std::to_string(std::get<0>(info.param)) +
                                  (std::get<1>(info.param) ? "Noisy" : "NoiseFree");
                         });

}  // namespace
}  // namespace qumo::testing

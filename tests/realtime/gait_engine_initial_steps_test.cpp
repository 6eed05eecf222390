/*
 * Drives the left foot's step tracker with made-up magnitudes, so that the first and last sample
 * of each still or moving period is known exactly. Track sets up a fresh engine, feeds it one
 * stretch after another and returns the candidates, the samples at which they were appended and
 * the tracker's final entries. Most tests compare these with the limits on duration, the
 * thresholds and the choice of peak. The last two work on the engine directly, for what
 * InitializeState resets and what ProcessSample stores before the filter delay.
 */
#include <gtest/gtest.h>

#include <vector>

#include "realtime/gait_engine_implementation.h"
#include "support/realtime_samples.h"

namespace qumo::realtime::gait {
namespace {

// A stretch of identical magnitudes of the left foot: acceleration (m/s2)
// and angular rate (rad/s) for `length` samples.
struct Stretch {
  double acceleration;
  double rate;
  int length;
};

constexpr double kStillAcceleration = 9.806;
constexpr double kStillRate = 0.1;

Stretch Still(int length) { return {kStillAcceleration, kStillRate, length}; }
// Reaches both marks, 1.1 g (10.7866 m/s2) and 1 rad/s.
Stretch Moving(int length) { return {12.0, 2.0, length}; }

struct Tracked {
  std::vector<Candidate> candidates;
  std::vector<int> appendedAt;  // r of each validation that appended
  std::array<int, 6> state{};   // the tracker's entries at the end
};

// Runs the left tracker over the stretches from sample 1000 on, at 640 Hz.
Tracked Track(const std::vector<Stretch>& stretches) {
  GaitTrackImplementation engine{GaitEngineSettings()};
  EXPECT_EQ(engine.InitializeState(128, 0, 1, -1, -1, -1), 0);
  DetectStepsInitialInfo& info = engine.detectStepsInitialInfo;
  Tracked tracked;
  // Starting well above 0 lets a zero tracker entry be read as not set, as the threshold test
  // does.
  int r = 1000;
  for (const Stretch& stretch : stretches) {
    for (int i = 0; i < stretch.length; ++i, ++r) {
      // The values go straight into the histories, past the filters of ProcessSample, so a
      // threshold meets exactly the number given. Both must be in before TrackCandidate runs, as
      // the newest value stands for sample r.
      info.magnitudes[0].PushBack(stretch.acceleration);
      info.magnitudes[1].PushBack(stretch.rate);
      const std::size_t before = info.iCandidates[0].size();
      engine.TrackCandidate(0, r);
      if (info.iCandidates[0].size() > before) {
        tracked.appendedAt.push_back(r);
      }
    }
  }
  tracked.candidates = info.iCandidates[0];
  tracked.state = info.candidateState[0];
  EXPECT_TRUE(info.iCandidates[1].empty());
  return tracked;
}

TEST(GaitTrackInitialSteps, StillMoveStillGivesOneCandidate) {
  // Still 1000..1128, moving 1129..1428, still from 1429.
  const Tracked tracked = Track({Still(129), Moving(300), Still(300)});
  ASSERT_EQ(tracked.candidates.size(), 1u);
  // The last still sample before the movement, the first still sample after it and the peak of the
  // angular rate. The moving samples all have the same rate, so the first of them, 1129, is the
  // peak.
  EXPECT_EQ(tracked.candidates[0], (Candidate{1128, 1429, 1129}));
  // A still ending period is validated once r - entry 4 reaches 193.
  EXPECT_EQ(tracked.appendedAt, (std::vector<int>{1429 + 193}));
}

// Durations are differences of sample numbers, not counts of samples. Still(129) runs from 1000 to
// 1128, which is 128; Moving(255) after Still(200) lies between the still samples 1199 and 1455,
// which is 256. Where the ending still period has just 129 samples, the wait of 193 is not reached
// within it, so the five moving samples that follow are needed to end and validate it.
TEST(GaitTrackInitialSteps, DurationLimitsAt640Hz) {
  const struct {
    const char* name;
    std::vector<Stretch> stretches;
    std::size_t candidates;
  } cases[] = {
      {"starting still of exactly 128", {Still(129), Moving(300), Still(300)}, 1},
      {"starting still of 127", {Still(128), Moving(300), Still(300)}, 0},
      {"transition of exactly 256", {Still(200), Moving(255), Still(300)}, 1},
      {"transition of 255", {Still(200), Moving(254), Still(300)}, 0},
      {"ending still of exactly 128", {Still(200), Moving(300), Still(129), Moving(5)}, 1},
      {"ending still of 127", {Still(200), Moving(300), Still(128), Moving(5)}, 0},
      {"movement of exactly 1280", {Still(200), Moving(1279), Still(300)}, 1},
      {"movement of 1281", {Still(200), Moving(1280), Still(300)}, 0},
      {"two steps share a still period", {Still(200), Moving(300), Still(300), Moving(300), Still(300)}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Track(c.stretches).candidates.size(), c.candidates);
  }
}

// Still means an acceleration strictly between 0.9 g and 1.08 g (8.8254 and 10.5905 m/s2) and a
// rate below 1 rad/s. A mark is set from 1.1 g (10.7866 m/s2) or 1 rad/s on, so 10.7865 is neither
// still nor marked.
TEST(GaitTrackInitialSteps, ThresholdsAreStrictForStillnessAndInclusiveForMarks) {
  const double g = 9.806;
  const struct {
    double acceleration;
    double rate;
    bool still;
    bool accelerationMark;
    bool rateMark;
  } cases[] = {
      {g, 0.999, true, false, false},
      {0.9 * g, 0.1, false, false, false},
      {0.9 * g + 1e-9, 0.1, true, false, false},
      {1.08 * g, 0.1, false, false, false},
      {1.08 * g - 1e-9, 0.1, true, false, false},
      {g, 1.0, false, false, true},
      {1.1 * g, 0.1, false, true, false},
      {10.7865, 0.1, false, false, false},
      {1.1 * g, 1.0, false, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.acceleration) + " " + std::to_string(c.rate));
    // Alone, a still sample opens a starting still period.
    EXPECT_EQ(Track({{c.acceleration, c.rate, 1}}).state[0] != 0, c.still);
    // After 200 still samples, a moving one marks the thresholds it reaches.
    const std::array<int, 6> state = Track({Still(200), {c.acceleration, c.rate, 1}}).state;
    EXPECT_EQ(state[2] != 0, c.accelerationMark);
    EXPECT_EQ(state[3] != 0, c.rateMark);
  }
}

TEST(GaitTrackInitialSteps, EqualAngularRateMaximaGiveTheEarlierPeak) {
  // Still to 1199; moving 1200..1499 with two equal peaks at 1300 and 1400.
  std::vector<Stretch> stretches = {Still(200),     Moving(100), {12.0, 5.0, 1}, Moving(99),
                                    {12.0, 5.0, 1}, Moving(99),  Still(300)};
  const Tracked tracked = Track(stretches);
  ASSERT_EQ(tracked.candidates.size(), 1u);
  EXPECT_EQ(tracked.candidates[0][2], 1300);
}

TEST(GaitTrackInitialSteps, StillSampleAfterAnUnmarkedGapDoesNotExtendTheStartingPeriod) {
  // A gap that is not still yet reaches no mark (1.09 g, 0.5 rad/s) ends the
  // extension; the starting still period stays 1000..1199.
  const Tracked tracked = Track({Still(200), {10.7, 0.5, 20}, Still(100), Moving(300), Still(300)});
  ASSERT_EQ(tracked.candidates.size(), 1u);
  // Had the second still stretch, 1220..1319, extended the first, this entry would be 1319.
  EXPECT_EQ(tracked.candidates[0][0], 1199);
}

TEST(GaitTrackInitialSteps, InitializeStateEmptiesCandidatesAndTrackers) {
  GaitTrackImplementation engine{GaitEngineSettings()};
  ASSERT_EQ(engine.InitializeState(128, 0, 1, -1, -1, -1), 0);
  // Leftovers in fields of both feet, which the second InitializeState has to clear.
  engine.detectStepsInitialInfo.iCandidates[1].push_back({1, 2, 3});
  engine.detectStepsInitialInfo.candidateState[0] = {5, 6, 0, 7, 0, 0};
  engine.detectStepsInitialInfo.newStep[1] = true;
  ASSERT_EQ(engine.InitializeState(128, 0, 1, -1, -1, -1), 0);
  const DetectStepsInitialInfo& info = engine.detectStepsInitialInfo;
  EXPECT_TRUE(info.iCandidates[0].empty() && info.iCandidates[1].empty());
  EXPECT_EQ(info.candidateState[0], (std::array<int, 6>{}));
  EXPECT_FALSE(info.newStep[1]);
  // Half the filter's span: (193 - 1) / 2 = 96 samples at 640 Hz.
  EXPECT_EQ(info.filterDelay, 96);
  EXPECT_EQ(info.initialMagnitudeFilter.n_elem, 193u);
}

TEST(GaitTrackInitialSteps, HistoriesHoldUnfilteredMagnitudesUntilTheFilterDelay) {
  GaitTrackImplementation engine{GaitEngineSettings()};
  ASSERT_EQ(engine.InitializeState(128, 0, 1, -1, -1, -1), 0);
  const std::vector<Sample> samples = testing::StillSamples(2);
  // 19 calls: 95 upsampled samples, all before the filter delay of 96.
  for (int call = 0; call < 19; ++call) {
    ASSERT_EQ(engine.ProcessSample(samples), 0);
  }
  const History& acceleration = engine.detectStepsInitialInfo.magnitudes[0];
  const History& z = engine.sensorInfo[0].upsampledBuffers[2];
  ASSERT_EQ(acceleration.size(), 95u);
  for (std::size_t i = 0; i < acceleration.size(); ++i) {
    // Comparing with the third channel alone works because the still samples have no acceleration
    // on the other two axes.
    ASSERT_DOUBLE_EQ(acceleration.At(i), std::abs(z.At(i))) << i;
  }
  EXPECT_TRUE(engine.detectStepsInitialInfo.iCandidates[0].empty());
}

}  // namespace
}  // namespace qumo::realtime::gait

// The postural-adjustment analyser's building blocks on hand-built series:
// the first step of a foot, the end of the threshold window, the candidate
// scan and the selection, and the settings' validation.
#include "balance/anticipatory_postural_adjustment.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "foundation/message.h"
#include "support/log_capture.h"
#include "support/thrown_message.h"

namespace qumo {
namespace {

using Apa = AnticipatoryPosturalAdjustment;

// One rotation-rate series with either the segment expected from it or the log text expected with
// its failure. An empty `segment` is what marks a failing case, and `reason` is read only then.
struct FirstStepCase {
  std::string name;
  std::vector<double> rate;
  // Expected segment, or empty with the reason logged.
  std::optional<Apa::StepSegment> segment;
  std::string reason;
};

// These texts appear in the log only. The thrown message is the same for all three failures, so
// the log is what tells them apart.
const std::string kThresholdReason = "The threshold for the gyroscopes during step detection was never met.";
const std::string kEndReason = "Reached end of recording while looking for the first step";
const std::string kLiftReason = "Could not catch the foot lift";

std::vector<FirstStepCase> FirstStepCases() {
  // A segment lists start, peak before the swing, swing start, swing end, peak after the swing and
  // end. In the first series these are the last 0 before the rise (2), the 0.5 (4), the outer
  // samples of the dip (6 and 8), the 0.6 (10) and the return to 0 (12). Where the second peak is
  // too low, or no rest follows it, the end falls back to the swing's end: 8 in both such series.
  return {
      {"minimum of exactly -0.2 passes",
       {0, 0, 0, 0.2, 0.5, 0.2, -0.1, -0.2, -0.1, 0.3, 0.6, 0.3, 0, 0},
       Apa::StepSegment{2, 4, 6, 8, 10, 12},
       ""},
      {"minimum of -0.19 fails",
       {0, 0, 0, 0.2, 0.5, 0.2, -0.1, -0.19, -0.1, 0.3, 0.6, 0.3, 0, 0},
       {},
       kThresholdReason},
      // Below -2 rad/s the crossing threshold is a tenth of the minimum
      // (-0.3): the -0.25 before the swing does not count as the swing.
      {"threshold a tenth of a deep minimum",
       {0, 0, 0, 0.2, -0.25, 0.2, 0.5, 0.2, -1, -3, -1, 0.5, 0.8, 0.4, 0, 0, 0},
       Apa::StepSegment{4, 6, 8, 10, 12, 14},
       ""},
      {"rise already under way at the second sample",
       {0.2, 0.3, 0.6, 0.3, -0.5, -1.0, -0.5, 0.5, 0.2, 0, 0, 0},
       {},
       kLiftReason},
      {"post-swing peak below the threshold's magnitude",
       {0, 0, 0, 0.3, 0.5, 0.2, -1, -3, -1, 0.1, 0.2, 0.1, 0, 0},
       Apa::StepSegment{2, 4, 6, 8, 10, 8},
       ""},
      {"rest never reached after the post-swing peak",
       {0, 0, 0, 0.3, 0.5, 0.2, -1, -3, -1, 0.4, 0.8, 0.9},
       Apa::StepSegment{2, 4, 6, 8, 10, 8},
       ""},
      {"swing runs into the end", {0, 0, 0, 0.3, 0.5, -1, -2, -3}, {}, kEndReason},
      {"four samples", {0, -1, -2, 0}, {}, kEndReason},
      {"three samples", {-1, -2, -1}, {}, kEndReason},
      {"two samples", {0, -1}, {}, kEndReason},
  };
}

TEST(AnticipatoryPosturalAdjustmentFirstStep, HandBuiltSeries) {
  for (const FirstStepCase& c : FirstStepCases()) {
    SCOPED_TRACE(c.name);
    const arma::vec rate(c.rate);
    // The function takes a second series, the acceleration magnitude, but does not use it; ones
    // merely fill the place.
    const arma::vec unused = arma::ones<arma::vec>(rate.n_elem);
    if (c.segment) {
      const Apa::StepSegment s = Apa::FindFirstStep(rate, unused);
      const Apa::StepSegment& e = *c.segment;
      EXPECT_EQ(s.start, e.start);
      EXPECT_EQ(s.preSwingPeak, e.preSwingPeak);
      EXPECT_EQ(s.swingStart, e.swingStart);
      EXPECT_EQ(s.swingEnd, e.swingEnd);
      EXPECT_EQ(s.postSwingPeak, e.postSwingPeak);
      EXPECT_EQ(s.end, e.end);
      // A case with a segment is finished here; the lines below are for the failing ones.
      continue;
    }
    testing::LogCapture log(1);
    // The code and the text must be the same whatever the cause, so a caller cannot depend on the
    // detail in the log.
    const Message message = testing::ThrownMessage([&] { Apa::FindFirstStep(rate, unused); });
    EXPECT_EQ(message.code, INSUFFICIENT_STEPS_DETECTED);
    EXPECT_EQ(message.specificMessage,
              "The algorithm for anticipatory postural analysis did not detect the first step.");
    EXPECT_TRUE(log.Contains(c.reason)) << log.Text();
  }
}

TEST(AnticipatoryPosturalAdjustmentFirstStep, IgnoresTheAccelerationMagnitude) {
  const arma::vec rate{0, 0, 0, 0.2, 0.5, 0.2, -0.1, -0.2, -0.1, 0.3, 0.6, 0.3, 0, 0};
  const Apa::StepSegment a = Apa::FindFirstStep(rate, arma::zeros<arma::vec>(rate.n_elem));
  // An empty vector has no sample to read, so this call could not give the same segment if the
  // magnitude were used.
  const Apa::StepSegment b = Apa::FindFirstStep(rate, arma::vec{});
  EXPECT_EQ(a.start, b.start);
  EXPECT_EQ(a.end, b.end);
}

// Both positions are sample indices. A first turn at the last sample stands for a recording
// without a turn.
struct WindowCase {
  std::string name;
  std::vector<double> rate;
  arma::uword firstTurnStart;
  arma::uword windowEnd;
};

// The window reaches past the first turn when the same foot's next deep swing comes later, so the
// threshold is taken from a stretch that includes it.
TEST(AnticipatoryPosturalAdjustmentWindow, EndsAfterTheNextSwingAsDeepAsTheFirst) {
  // The first swing reaches -2 (samples 2 to 5).
  const std::vector<double> deeper{0, 0, 0.5, -1, -2, -1, 0, 0, -1, -2.5, -1, 0, 0};
  // The second swing stops at -1.5 and never gets down to the first one's -2, so it does not
  // count.
  const std::vector<double> shallower{0, 0, 0.5, -1, -2, -1, 0, 0, -1, -1.5, -1, 0, 0};
  // In the deeper series the second trough is sample 9 and the swing gives 10, the sample after
  // it. The later of this and the turn wins: 10 against a turn at 3, but 12 against a turn at 12.
  const std::vector<WindowCase> cases{
      {"after the deeper swing's trough", deeper, 3, 10},
      {"the first turn when later", deeper, 12, 12},
      {"no swing as deep: the first turn", shallower, 3, 3},
      {"no swing as deep, no turn: the last sample", shallower, 12, 12},
  };
  // Only the two fields that bound the first swing are set; its depth is looked for between them.
  Apa::StepSegment leading;
  leading.start = 2;
  leading.swingEnd = 5;
  for (const WindowCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Apa::ThresholdWindowEnd(arma::vec(c.rate), leading, c.firstTurnStart), c.windowEnd);
  }
}

// Blocks of 0.5 m/s2 on zeros at 100 Hz, scanned with a threshold of 0.1: a
// block from a to b is widened to [a - 1, b + 1] and lasts (b - a + 2) / 100 s.
arma::vec ApaBlocks(arma::uword n, const std::vector<std::pair<arma::uword, arma::uword>>& blocks) {
  arma::vec x = arma::zeros<arma::vec>(n);
  for (const auto& [from, to] : blocks) {
    // subvec includes both ends, so a block from 5 to 13 fills nine samples.
    x.subvec(from, to).fill(0.5);
  }
  return x;
}

// `onset` is the sample at which the scan stops, and `expected` holds the first and last sample of
// each candidate kept.
struct ScanCase {
  std::string name;
  arma::vec accML;
  arma::uword onset;
  std::vector<std::pair<arma::uword, arma::uword>> expected;
};

TEST(AnticipatoryPosturalAdjustmentScan, HandBuiltExcursions) {
  // The 0.05 at samples 3, 15 and 16 is below the threshold of 0.1 but above the edge level. The
  // candidate therefore grows through them to the zeros at 2 and 17.
  arma::vec widened = arma::zeros<arma::vec>(40);
  widened(3) = 0.05;
  widened.subvec(4, 14).fill(0.5);
  widened(15) = 0.05;
  widened(16) = 0.05;
  // Both limits on the duration are exclusive. Block 5 to 13 becomes [4, 14], 10 samples or 0.10
  // s, and is dropped, while one sample more gives 0.11 s and is kept; [4, 154] lasts 1.50 s and
  // is dropped, [4, 153] is kept. Five candidates come back as readily as four, so the scan itself
  // does not limit their number. An onset of 299 is the last sample and leaves the whole series
  // open.
  const std::vector<ScanCase> cases{
      {"exactly 0.1 s dropped", ApaBlocks(300, {{5, 13}}), 299, {}},
      {"0.11 s kept", ApaBlocks(300, {{5, 14}}), 299, {{4, 15}}},
      {"exactly 1.5 s dropped", ApaBlocks(300, {{5, 153}}), 299, {}},
      {"1.49 s kept", ApaBlocks(300, {{5, 152}}), 299, {{4, 153}}},
      {"four kept in order",
       ApaBlocks(300, {{10, 30}, {60, 80}, {110, 130}, {160, 180}}),
       299,
       {{9, 31}, {59, 81}, {109, 131}, {159, 181}}},
      {"five kept in order",
       ApaBlocks(300, {{10, 30}, {60, 80}, {110, 130}, {160, 180}, {210, 230}}),
       299,
       {{9, 31}, {59, 81}, {109, 131}, {159, 181}, {209, 231}}},
      {"open at onset - 1: closed at the onset", ApaBlocks(300, {{20, 40}}), 30, {{19, 30}}},
      {"after the onset: not scanned", ApaBlocks(300, {{40, 60}}), 30, {}},
      {"widened to the edge level on both sides", widened, 39, {{2, 17}}},
  };
  for (const ScanCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Apa::Candidate> found = Apa::ScanCandidates(c.accML, 0.1, c.onset, 100.0);
    // Fatal, since the loop indexes the expected list by the number of candidates found.
    ASSERT_EQ(found.size(), c.expected.size());
    for (std::size_t k = 0; k < found.size(); ++k) {
      EXPECT_EQ(found[k].start, c.expected[k].first) << k;
      EXPECT_EQ(found[k].end, c.expected[k].second) << k;
    }
  }
}

// The first block gives a candidate of exactly 0.1 s, which is dropped from the result but must
// still appear in the log.
TEST(AnticipatoryPosturalAdjustmentScan, LogsEveryCandidateWithItsDuration) {
  testing::LogCapture log(1);
  Apa::ScanCandidates(ApaBlocks(300, {{5, 13}, {50, 60}}), 0.1, 299, 100.0);
  EXPECT_TRUE(log.Contains("APA candidate [4, 14] duration: 0.1")) << log.Text();
  EXPECT_TRUE(log.Contains("APA candidate [49, 61] duration: 0.12")) << log.Text();
}

struct SelectionCase {
  std::string name;
  std::vector<Apa::Candidate> candidates;
  std::optional<std::pair<arma::uword, arma::uword>> selected;
};

// The candidates are taken in time order up to the first that starts inside the margin, and the
// one before it is selected.
TEST(AnticipatoryPosturalAdjustmentSelection, TheLastCandidateWellBeforeTheOnset) {
  // Onset at sample 100, 100 Hz: the margin is 10 samples.
  const std::vector<SelectionCase> cases{
      {"none stops: the last", {{10, 30}, {50, 70}}, std::make_pair(50u, 70u)},
      {"one 5 samples before the onset stops", {{10, 30}, {95, 120}}, std::make_pair(10u, 30u)},
      {"one exactly 0.1 s before the onset stops", {{10, 30}, {90, 99}}, std::make_pair(10u, 30u)},
      {"one at the onset stops", {{10, 30}, {100, 110}}, std::make_pair(10u, 30u)},
      {"every one within 0.1 s: none", {{91, 99}, {95, 100}}, std::nullopt},
      {"the end cut to the onset", {{40, 120}}, std::make_pair(40u, 100u)},
      {"no candidate: none", {}, std::nullopt},
  };
  for (const SelectionCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<Apa::Candidate> selected = Apa::SelectCandidate(c.candidates, 100, 100.0);
    // Fatal, because the expected pair is dereferenced below whenever something was selected.
    ASSERT_EQ(selected.has_value(), c.selected.has_value());
    if (selected) {
      EXPECT_EQ(selected->start, c.selected->first);
      EXPECT_EQ(selected->end, c.selected->second);
    }
  }
}

// The defaults must pass first; otherwise the failures below could come from them and not from the
// changed setting.
TEST(AnticipatoryPosturalAdjustmentSettings, EachSettingOutOfRangeIsNamed) {
  EXPECT_NO_THROW(AnticipatoryPosturalAdjustmentSettings{}.Validate());
  // Several values sit right on a limit to show that it is excluded: shares of 0 and 1, a lateral
  // peak of 0, a candidate count of 0. The NaN matters because its ordered comparisons are false,
  // so a check that only looks for values too small or too large would let it through.
  const std::vector<std::pair<std::string, void (*)(AnticipatoryPosturalAdjustmentSettings&)>> cases{
      {"swingThresholdShare", [](AnticipatoryPosturalAdjustmentSettings& s) { s.swingThresholdShare = 0.0; }},
      {"swingThresholdCeiling", [](AnticipatoryPosturalAdjustmentSettings& s) { s.swingThresholdCeiling = 0.1; }},
      {"footRestRate", [](AnticipatoryPosturalAdjustmentSettings& s) { s.footRestRate = -0.1; }},
      {"candidateThresholdShare", [](AnticipatoryPosturalAdjustmentSettings& s) { s.candidateThresholdShare = 1.0; }},
      {"candidateEdgeLevel", [](AnticipatoryPosturalAdjustmentSettings& s) { s.candidateEdgeLevel = -1.0; }},
      {"shortestCandidate", [](AnticipatoryPosturalAdjustmentSettings& s) { s.shortestCandidate = -0.1; }},
      {"longestCandidate", [](AnticipatoryPosturalAdjustmentSettings& s) { s.longestCandidate = 0.1; }},
      {"mostCandidates", [](AnticipatoryPosturalAdjustmentSettings& s) { s.mostCandidates = 0; }},
      {"onsetMargin", [](AnticipatoryPosturalAdjustmentSettings& s) { s.onsetMargin = arma::datum::nan; }},
      {"largestLateralPeak", [](AnticipatoryPosturalAdjustmentSettings& s) { s.largestLateralPeak = 0.0; }},
  };
  for (const auto& [name, spoil] : cases) {
    SCOPED_TRACE(name);
    // Fresh defaults for each case, so that just one setting is wrong at a time.
    AnticipatoryPosturalAdjustmentSettings settings;
    spoil(settings);
    const Message message = testing::ThrownMessage([&] { settings.Validate(); });
    EXPECT_EQ(message.code, INVALID_ARGUMENT);
    // The code is the same for all settings; the name in the text is what tells a caller which one
    // to correct.
    EXPECT_NE(message.specificMessage.find(name), std::string::npos) << message.specificMessage;
  }
}

}  // namespace
}  // namespace qumo

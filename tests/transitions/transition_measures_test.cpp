// False starts, the trial duration, the metrics and the validation of the
// five-times and timed-up-and-go tests on hand-built transitions.
#include <gtest/gtest.h>

#include <armadillo>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "foundation/message.h"
#include "foundation/units.h"
#include "metrics/metric.h"
#include "recording/monitor_set.h"
#include "support/expect_near.h"
#include "support/thrown_message.h"
#include "transitions/postural_transitions_analyzer.h"
#include "transitions/sit_to_stand_run.h"

namespace qumo {
namespace {

using Segment = PosturalTransitionsAnalyzer::Segment;
// Turns a displacement in metres into a sum of velocity samples, and must match the rate of the
// simulated recordings.
constexpr double kMeasureRate = 128.0;

// A seated recording of one repetition (about 9 s), opened with both files.
std::unique_ptr<testing::SitToStandRun> ShortRun() {
  // Gives the analyser a valid monitor set, while the tests put their own segments, columns or
  // velocity in place of detected ones. The details file is opened too because warnings are
  // checked in both files.
  testing::SitToStandSettings settings;
  settings.repetitions = 1;
  return testing::OpenSitToStand(settings, false, true);
}

Segment Transition(std::int32_t start, std::int32_t end, double displacement) {
  Segment s;
  s.start = start;
  s.end = end;
  s.displacement = displacement;
  return s;
}

// Adds a half-sine of `area` metres (signed) over samples [first, last] to v.
void AddBump(arma::vec& v, arma::uword first, arma::uword last, double area) {
  // The span is one more than the number of samples, so the sine is above zero on every sample of
  // the bump and would reach zero just outside it. For samples 0 to 100 it is 102.
  const double span = static_cast<double>(last - first + 2);
  arma::vec shape(last - first + 1);
  for (arma::uword i = 0; i < shape.n_elem; ++i) shape(i) = std::sin(kPi * (i + 1) / span);
  // Scaling by the sum makes the samples, divided by the rate, add up to exactly the wanted
  // displacement. The bump is added to what is there, so neighbouring bumps do not erase each
  // other.
  v.subvec(first, last) += area * kMeasureRate / arma::accu(shape) * shape;
}

// Where an attempt over [first, last] starts: the last sample before its
// peak at no more than 5 % of the peak.
std::int32_t Onset(const arma::vec& v, arma::uword first, arma::uword last) {
  // The walk back has no lower bound, so a sample at or below 5 % must exist before the peak. For
  // a bump over samples 710 to 780 the first value is sin(π/72), about 0.044 of the peak, and the
  // second about 0.087, so the onset is sample 710.
  const arma::uword peak = first + v.subvec(first, last).index_max();
  arma::uword k = peak;
  while (v(k) > 0.05 * v(peak)) --k;
  return static_cast<std::int32_t>(k);
}

// The velocity shape before one rise, and the number of false starts it must give.
struct FalseStartCase {
  std::string name;
  double attemptUp;    // m, 0 for none
  double attemptDown;  // m, positive
  bool secondAttempt;  // another 3 cm attempt before the first
  bool descentInside;  // a descent ends between the attempt and the rise
  int expected;
};

class FalseStarts : public ::testing::TestWithParam<FalseStartCase> {};

// Writes the filtered velocity and the segment lists straight into the analyser and calls only the
// false-start step, so detection has no part in the result.
TEST_P(FalseStarts, AreCountedAndMoveTheStart) {
  const FalseStartCase& c = GetParam();
  const auto run = ShortRun();
  PosturalTransitionsAnalyzer analyzer(*run->set);
  const arma::uword n = run->set->GetNoSamples();
  // The rise starts at about 7.0 s and ends at sample 1000, inside the recording of about 9 s,
  // with room before it for two attempts.
  const arma::uword e = 900;
  arma::vec v(n, arma::fill::zeros);
  AddBump(v, e, e + 100, 0.3);  // the rise itself
  // Up, then down, 1.5 s to 0.3 s before the rise.
  if (c.attemptUp > 0.0) AddBump(v, e - 190, e - 120, c.attemptUp);
  // The sinking part is given as a positive size, so it is negated here. It is added even without
  // an upward part, which is how the case of sinking alone arises.
  AddBump(v, e - 110, e - 40, -c.attemptDown);
  if (c.secondAttempt) {
    AddBump(v, e - 380, e - 310, 0.03);
    AddBump(v, e - 300, e - 230, -0.03);
  }
  analyzer.vVerticalFiltered = v;
  analyzer.sitToStand = {Transition(e, e + 100, 0.3)};
  // This descent ends at sample 800, after the upward part at 710 to 780 and before the rise at
  // 900. Movement from before a completed descent must not count towards the next rise.
  if (c.descentInside) analyzer.standToSit = {Transition(e - 300, e - 100, -0.3)};
  analyzer.DetectFalseStarts();
  ASSERT_EQ(analyzer.sitToStand.size(), 1u);
  EXPECT_EQ(analyzer.sitToStand[0].falseStarts, c.expected);
  // Without a false start the rise keeps sample 900. One attempt moves it back to 710, and two
  // move it to the onset of the earlier one, 520.
  std::int32_t start = e;
  if (c.expected == 1) start = Onset(v, e - 190, e - 120);
  if (c.expected == 2) start = Onset(v, e - 380, e - 310);
  EXPECT_EQ(analyzer.sitToStand[0].start, start);
  // Only the start moves, so a rise with false starts becomes longer.
  EXPECT_EQ(analyzer.sitToStand[0].end, static_cast<std::int32_t>(e + 100));
}

// Both halves of an attempt must be large enough: 30 mm up with 19 mm down gives none, and neither
// does the reverse, while 30 mm each way counts.
INSTANTIATE_TEST_SUITE_P(Attempts, FalseStarts,
                         ::testing::Values(FalseStartCase{"ThreeCentimetres", 0.03, 0.03, false, false, 1},
                                           FalseStartCase{"SinkingOf19Millimetres", 0.03, 0.019, false, false, 0},
                                           FalseStartCase{"RiseOf19Millimetres", 0.019, 0.03, false, false, 0},
                                           FalseStartCase{"TwoAttempts", 0.03, 0.03, true, false, 2},
                                           FalseStartCase{"ADescentEndedInsideTheWindow", 0.03, 0.03, false, true, 0},
                                           FalseStartCase{"SinkingOnly", 0.0, 0.03, false, false, 0}),
                         [](const auto& info) { return info.param.name; });

TEST(FalseStarts, SampleZeroIsNeverExamined) {
  const auto run = ShortRun();
  PosturalTransitionsAnalyzer analyzer(*run->set);
  arma::vec v(run->set->GetNoSamples(), arma::fill::zeros);
  // An attempt from sample 1 on: its onset, at or below 5 % of its peak,
  // would be sample 0, which the scan does not reach.
  AddBump(v, 0, 60, 0.05);
  // The first sample of this bump would be sin(π/62), about 0.051 of the peak, just above the 5 %
  // limit. Set to zero, it is the only sample that could be the onset, since sample 1 is already
  // at about 0.10.
  v(0) = 0.0;
  AddBump(v, 70, 140, -0.05);
  AddBump(v, 200, 300, 0.3);
  analyzer.vVerticalFiltered = v;
  // The second rise has flat velocity around it and no attempt before it, so its count must be
  // zero as well.
  analyzer.sitToStand = {Transition(200, 300, 0.3), Transition(700, 800, 0.3)};
  analyzer.DetectFalseStarts();
  EXPECT_EQ(analyzer.sitToStand[0].falseStarts, 0);
  EXPECT_EQ(analyzer.sitToStand[0].start, 200);
  EXPECT_EQ(analyzer.sitToStand[1].falseStarts, 0);
}

// The three columns and the start delay from which the trial duration is worked out, with the
// warnings that must be recorded.
struct DurationCase {
  std::string name;
  arma::vec riseStarts;
  arma::vec descentStarts;
  arma::vec descentDurations;
  double startDelay;
  double expected;  // s; NaN: the recording's end is used, less the first rise start
  std::vector<std::string> warnings;
};

class TrialDuration : public ::testing::TestWithParam<DurationCase> {};

TEST_P(TrialDuration, RunsFromTheFirstRiseToTheEndOfTheLastDescent) {
  const DurationCase& c = GetParam();
  const auto run = ShortRun();
  run->set->SetStartDelay(c.startDelay);
  PosturalTransitionsAnalyzer analyzer(*run->set);
  // The duration is taken from the columns, not from the segments, so they are filled directly.
  analyzer.sitToStandStartTimes = c.riseStarts;
  analyzer.standToSitStartTimes = c.descentStarts;
  analyzer.standToSitDurations = c.descentDurations;
  analyzer.CalculateDuration();
  // When the trial ends standing, the end of the recording replaces the end of the last descent.
  // That depends on the simulated length, so it is worked out here.
  const double expected = std::isnan(c.expected) ? run->set->GetDuration() - c.riseStarts(0) : c.expected;
  EXPECT_NEAR(analyzer.trialDuration, expected, 1e-12);
  // The analyser shares the output files, so its handles are released before the run is closed and
  // the files are read again.
  analyzer.outputFile.reset();
  analyzer.detailsFile.reset();
  run->Close();
  for (const std::string& path : {run->OutputPath(), run->DetailsPath()}) {
    EXPECT_EQ(testing::RecordedTexts(path, "UNEXPECTED_TRANSITIONS_DETECTED"), c.warnings);
  }
}

// Compared in full with the recorded message, so the wording in the analyser and here must change
// together.
const std::string kEndsStanding =
    "Last detected sit to stand transition came after the last detected stand to sit transition. Using the end of "
    "the recording for the end time of the trial.";
const std::string kStartsSitting =
    "First detected sit to stand transition came after the first detected stand to sit transition. Using the "
    "beginning of the recording for the start time of the trial.";

// In the first case the last descent ends at 5.5 + 1.2 = 6.7 s, and less the first rise at 1.0 s
// this gives 5.7 s. In the third, a descent comes first, so the start delay of 0.5 s replaces the
// rise start: 5.0 + 1.1 - 0.5 = 5.6 s.
INSTANTIATE_TEST_SUITE_P(
    Lists, TrialDuration,
    ::testing::Values(DurationCase{"EndsWithTheLastDescent", {1.0, 4.0}, {2.5, 5.5}, {1.0, 1.2}, 0.0, 5.7, {}},
                      DurationCase{"EndsStanding", {1.0, 4.0, 6.0}, {2.5, 5.5}, {1.0, 1.2}, 0.0, NAN, {kEndsStanding}},
                      DurationCase{"StartsWithADescent", {3.0}, {2.0, 5.0}, {1.0, 1.1}, 0.5, 5.6, {kStartsSitting}}),
    [](const auto& info) { return info.param.name; });

// Rises are checked before descents, so with both lists empty the missing rise is reported. The
// error comes before the result is stored, and the earlier 7.0 s remains.
TEST(TrialDuration, MissingTransitionsAreErrorsAndKeepTheDuration) {
  const auto run = ShortRun();
  PosturalTransitionsAnalyzer analyzer(*run->set);
  analyzer.trialDuration = 7.0;
  Message message = testing::ThrownMessage([&] { analyzer.CalculateDuration(); });
  EXPECT_EQ(message.code, MISSING_TRANSITION);
  EXPECT_EQ(message.specificMessage, "No sit to stand events detected.");
  analyzer.sitToStandStartTimes = {1.0};
  message = testing::ThrownMessage([&] { analyzer.CalculateDuration(); });
  EXPECT_EQ(message.code, MISSING_TRANSITION);
  EXPECT_EQ(message.specificMessage, "No stand to sit events detected.");
  EXPECT_EQ(analyzer.trialDuration, 7.0);
}

// Keeps the order of the metrics, so the comparisons below fix their sequence as well as their
// presence.
std::vector<int> Codes(const std::vector<Metric>& metrics) {
  std::vector<int> codes;
  for (const Metric& m : metrics) codes.push_back(static_cast<int>(m.code));
  return codes;
}

// With no transitions the two counts, codes 32 and 37, are still written with the value zero.
// There are no start times to average, so they are placed at half the recording's duration. The
// other metrics are present but without values.
TEST(TransitionMetrics, NoTransitionGivesCountsOfZeroAtHalfTheDuration) {
  const auto run = ShortRun();
  PosturalTransitionsAnalyzer analyzer(*run->set);
  analyzer.ConvertSegments();
  EXPECT_TRUE(analyzer.sitToStandStartTimes.is_empty());
  EXPECT_TRUE(analyzer.standToSitLeanAngles.is_empty());
  EXPECT_TRUE(analyzer.sitToStandFalseStarts.is_empty());
  analyzer.CalculateMetrics();
  EXPECT_EQ(Codes(analyzer.metrics), (std::vector<int>{32, 37, 33, 34, 35, 38, 39}));
  const double half = 0.5 * run->set->GetDuration();
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(analyzer.metrics[i].values(0), 0.0);
    EXPECT_NEAR(analyzer.metrics[i].times(0), half, 1e-12);
    // Epoch days count in days, so the offset in seconds is divided before it is added.
    EXPECT_NEAR(analyzer.metrics[i].epochDays(0), run->set->GetInitialEpochDay() + half / kSecondsPerDay, 1e-12);
    EXPECT_EQ(analyzer.metrics[i].validityFlags(0), 0u);
    EXPECT_EQ(analyzer.metrics[i].location, static_cast<Metric::Location>(5));
  }
  EXPECT_TRUE(analyzer.metrics[2].values.is_empty());
}

// Follows segments into columns and columns into metrics. At 128 Hz, samples 128 to 256 become a
// start of 1.0 s and a duration of 1.0 s, and samples 640 to 704 become 5.0 s and 0.5 s.
TEST(TransitionMetrics, ColumnsAndMetricsOfTwoPairs) {
  const auto run = ShortRun();
  PosturalTransitionsAnalyzer analyzer(*run->set);
  analyzer.haveSternum = true;
  Segment rise = Transition(128, 256, 0.3);
  rise.falseStarts = 2;
  // The segment holds radians and the column degrees: 0.5 rad becomes about 28.6 degrees. The
  // second rise has no lean set and gives 0.
  rise.leanAngle = 0.5;
  analyzer.sitToStand = {rise, Transition(640, 704, 0.35)};
  analyzer.standToSit = {Transition(384, 512, -0.3), Transition(768, 960, -0.32)};
  analyzer.ConvertSegments();
  testing::ExpectNear(analyzer.sitToStandStartTimes, arma::vec{1.0, 5.0}, 0.0);
  testing::ExpectNear(analyzer.sitToStandDurations, arma::vec{1.0, 0.5}, 0.0);
  testing::ExpectNear(analyzer.standToSitDisplacements, arma::vec{-0.3, -0.32}, 0.0);
  testing::ExpectNear(analyzer.sitToStandLeanAngles, arma::vec{0.5 * 180.0 / kPi, 0.0}, 1e-12);
  EXPECT_EQ(analyzer.sitToStandFalseStarts(0), 2u);
  // A duration above zero adds code 42 at the front of the list. With zero, as at the end of this
  // test, it is left out.
  analyzer.trialDuration = 6.5;
  analyzer.CalculateMetrics();
  EXPECT_EQ(Codes(analyzer.metrics), (std::vector<int>{42, 32, 37, 33, 34, 35, 36, 38, 39, 41}));
  EXPECT_EQ(analyzer.metrics[0].values(0), 6.5);
  EXPECT_NEAR(analyzer.metrics[0].times(0), 3.0, 1e-12);  // mean rise start
  // The indices follow the code list above: entry 5 is code 35, the false starts of each rise, and
  // entry 7 is code 38, timed at the descent starts, 384 / 128 = 3.0 s and 768 / 128 = 6.0 s.
  testing::ExpectNear(analyzer.metrics[5].values, arma::mat{2.0, 0.0}.t(), 0.0);
  testing::ExpectNear(analyzer.metrics[7].times, arma::mat{3.0, 6.0}.t(), 0.0);
  EXPECT_EQ(analyzer.metrics[3].path, "/Measures/Sit to Stand/Duration");
  EXPECT_TRUE(analyzer.metrics[4].path.empty());

  // Without a usable sternum: no lean columns and no lean metrics.
  analyzer.haveSternum = false;
  // Cleared so that the final list shows only what the second calculation writes.
  analyzer.metrics.clear();
  analyzer.ConvertSegments();
  EXPECT_TRUE(analyzer.sitToStandLeanAngles.is_empty());
  analyzer.trialDuration = 0.0;
  analyzer.CalculateMetrics();
  EXPECT_EQ(Codes(analyzer.metrics), (std::vector<int>{32, 37, 33, 34, 35, 38, 39}));
}

// How many transitions of each kind to build, where the still period ends, and the error or
// warnings that must follow.
struct ValidationCase {
  std::string name;
  bool tug;
  int rises;
  int descents;
  int stillEndsBeforeEnd;  // s before the recording's end; -1 for no still period
  MessageCode thrown;
  std::vector<std::string> warnings;
};

class TransitionValidation : public ::testing::TestWithParam<ValidationCase> {};

TEST_P(TransitionValidation, CountsAndConsistency) {
  const ValidationCase& c = GetParam();
  const auto run = ShortRun();
  PosturalTransitionsAnalyzer analyzer(*run->set);
  // Rises and descents alternate without overlapping: rise i covers samples 10i to 10i + 5 and
  // descent i covers 10i + 6 to 10i + 9.
  for (int i = 0; i < c.rises; ++i) analyzer.sitToStand.push_back(Transition(10 * i, 10 * i + 5, 0.3));
  for (int i = 0; i < c.descents; ++i) analyzer.standToSit.push_back(Transition(10 * i + 6, 10 * i + 9, -0.3));
  const auto n = static_cast<std::int32_t>(run->set->GetNoSamples());
  // A value of 0 ends the still period on the last sample, and 4 ends it 512 samples earlier. With
  // -1 the list stays empty.
  if (c.stillEndsBeforeEnd >= 0) analyzer.stillPeriods = {{0, n - 1 - c.stillEndsBeforeEnd * 128}};
  // Validation compares the columns with one another, so they must be built from the segments
  // first.
  analyzer.ConvertSegments();
  const auto validate = [&] { c.tug ? analyzer.ValidateTUG() : analyzer.Validate5xSitStand(); };
  if (c.thrown == NO_MESSAGE) {
    validate();
  } else {
    EXPECT_EQ(testing::ThrownMessage(validate).code, c.thrown);
  }
  analyzer.outputFile.reset();
  analyzer.detailsFile.reset();
  run->Close();
  for (const std::string& path : {run->OutputPath(), run->DetailsPath()}) {
    EXPECT_EQ(testing::RecordedTexts(path, "UNEXPECTED_TRANSITIONS_DETECTED"), c.warnings);
  }
}

// Wrong counts in the five-times test only warn, once for each kind. A timed up and go without a
// descent is accepted with a warning when the recording ends in a still period. If the still
// period ends 4 s early, or there is none, it throws and records no such warning.
INSTANTIATE_TEST_SUITE_P(
    Lists, TransitionValidation,
    ::testing::Values(
        ValidationCase{"FiveOfEach", false, 5, 5, 0, NO_MESSAGE, {}},
        ValidationCase{"FourPairs",
                       false,
                       4,
                       4,
                       0,
                       NO_MESSAGE,
                       {"Expected to find five sit to stand transitions, but found 4 instead. Using the first detected "
                        "transition to determine the start time of the trial.",
                        "Expected to find five stand-to-sit transitions, but found 4 instead."}},
        ValidationCase{"OneOfEachForTheTimedUpAndGo", true, 1, 1, -1, NO_MESSAGE, {}},
        ValidationCase{"TimedUpAndGoWithoutADescentEndingStill",
                       true,
                       1,
                       0,
                       0,
                       NO_MESSAGE,
                       {"Expected to find one stand to sit transition, but found 0 instead. Using the last one to "
                        "determine the end of the TUG trial."}},
        ValidationCase{"TimedUpAndGoWithoutADescentEndingMoving", true, 1, 0, 4, INCOMPLETE_TRANSITION, {}},
        ValidationCase{"TimedUpAndGoWithoutADescentOrStillPeriod", true, 1, 0, -1, INCOMPLETE_TRANSITION, {}}),
    [](const auto& info) { return info.param.name; });

TEST(TransitionValidation, InconsistentColumnsAreInvalid) {
  const auto run = ShortRun();
  PosturalTransitionsAnalyzer analyzer(*run->set);
  analyzer.sitToStand = {Transition(0, 100, 0.3)};
  analyzer.standToSit = {Transition(200, 300, -0.3)};
  analyzer.ConvertSegments();
  // Leaves one rise start without a duration, so the columns no longer have equal lengths.
  analyzer.sitToStandDurations.reset();
  EXPECT_EQ(testing::ThrownMessage([&] { analyzer.ValidateTUG(); }).code, INVALID_OBJECT);
  // Building the columns again restores the duration, so the next error can come only from the two
  // lean angles set for a single descent.
  analyzer.ConvertSegments();
  analyzer.standToSitLeanAngles = {1.0, 2.0};
  EXPECT_EQ(testing::ThrownMessage([&] { analyzer.ValidateTUG(); }).code, INVALID_OBJECT);
}

}  // namespace
}  // namespace qumo

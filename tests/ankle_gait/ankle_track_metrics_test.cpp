// Ankle gait metrics on stride pairs made by hand: every formula and its
// reference sample, the identities between the proportions, the lateral step
// deviation against lateral_step_deviation_reference.py, the summary of its
// spread, and the stage's refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

#include "ankle_gait/ankle_track.h"
#include "ankle_track_fixture.h"
#include "metrics/metric.h"
#include "support/expect_near.h"
#include "support/hdf_read_back.h"
#include "support/thrown_message.h"

namespace {

// Must match the rate of the fixture's units, since the expected durations are sample counts
// divided by it.
constexpr double kSampleRate = 128.0;
// Degrees per radian, 180 / pi: the steps hold pitch in radians, the angle metrics are in degrees.
constexpr double kDegrees = 57.29577951308232;

// Sample numbers counted from the start of the recording. The brace lists below fill them by
// position, so the order of the fields matters.
struct Events {
  int SB, TO, iStep, Max, MS, IC, SA;
};

// A step with the given events; position x = 0.01 j, z = 0.001 j, y = 0 and
// pitch = 0.001 j per row j, the last row's pitch 1 rad.
qumo::AnkleTrack::Step MakeStep(const Events& e) {
  qumo::AnkleTrack::Step step;
  step.iStanceBefore = e.SB;
  step.iToeOff = e.TO;
  step.iMinimumBefore = e.TO;
  step.iStep = e.iStep;
  step.iMaximum = e.Max;
  step.iMidSwing = e.MS;
  step.iInitialContact = e.IC;
  step.iStanceAfter = e.SA;
  // Both end samples are included: 40 to 150 gives 111 rows. Row j of the arrays is sample SB + j,
  // so an event's row is its sample number less SB.
  const arma::uword n = static_cast<arma::uword>(e.SA - e.SB + 1);
  const arma::vec j = arma::regspace(0.0, double(n - 1));
  step.position = arma::zeros<arma::mat>(n, 3);
  step.position.col(0) = 0.01 * j;
  step.position.col(2) = 0.001 * j;
  step.eulerAngles = arma::zeros<arma::mat>(n, 3);
  step.eulerAngles.col(1) = 0.001 * j;
  step.eulerAngles(n - 1, 1) = 1.0;
  return step;
}

// One row per sample of the recording, not of a step. The legs get different waves, so mixing them
// up would change the lateral deviation. The reference values expected for metric 195 belong to
// exactly these amplitudes and periods; changing one means computing them again.
arma::mat Acceleration(std::size_t samples, bool left) {
  arma::mat a(samples, 3);
  for (arma::uword i = 0; i < samples; ++i) {
    const double x = static_cast<double>(i);
    if (left) {
      a.row(i) = arma::rowvec{0.5 * std::sin(2 * M_PI * x / 240), 0.3 * std::cos(2 * M_PI * x / 120),
                              0.1 * std::sin(2 * M_PI * x / 60)};
    } else {
      a.row(i) = arma::rowvec{0.4 * std::cos(2 * M_PI * x / 200), -0.25 * std::sin(2 * M_PI * x / 90),
                              0.05 * std::cos(2 * M_PI * x / 70)};
    }
  }
  return a;
}

// One stride pair: L0 -> R0 -> L1 -> R1.
void OnePair(qumo::AnkleTrack& track, std::size_t samples) {
  // The left stride runs from contact 100 to 227 and the right one from 163 to 300, so they
  // overlap. Every expected number in the tests on this pair comes from these event lists.
  qumo::AnkleTrack::Step L0 = MakeStep({40, 60, 70, 80, 85, 100, 150});
  qumo::AnkleTrack::Step R0 = MakeStep({110, 125, 135, 145, 150, 163, 215});
  qumo::AnkleTrack::Step L1 = MakeStep({170, 190, 199, 210, 212, 227, 280});
  qumo::AnkleTrack::Step R1 = MakeStep({240, 255, 266, 275, 282, 300, 345});
  // Row 50 is sample 170 + 50 = 220, between toe off 190 and contact 227. On the next line row 30
  // is sample 270, between 255 and 300; outward is negative y for the right leg.
  L1.position(50, 1) = 0.03;   // outward (left) within the swing
  R1.position(30, 1) = -0.04;  // outward (right) within the swing
  // Links set by hand, as FindNextSteps isn't run here: left 0, right 0, left 1, right 1.
  L0.iNextStep = 0;
  R0.iNextStep = 1;
  L1.iNextStep = 1;
  track.steps[qumo::AnkleTrack::Left] = {L0, L1};
  track.steps[qumo::AnkleTrack::Right] = {R0, R1};
  track.earthAccelerations[qumo::AnkleTrack::Left] = Acceleration(samples, true);
  track.earthAccelerations[qumo::AnkleTrack::Right] = Acceleration(samples, false);
  track.stridePairs = {0};
}

// Copies each metric, so the map stays valid when the track's list changes. Should a code occur
// twice, the first one is kept; the test of the list's order is the one that would notice.
std::map<int, qumo::Metric> ByCode(const std::vector<qumo::Metric>& metrics) {
  std::map<int, qumo::Metric> byCode;
  for (const qumo::Metric& m : metrics) {
    byCode.emplace(static_cast<int>(m.code), m);
  }
  return byCode;
}

class AnkleTrackMetrics : public ::testing::Test {
 protected:
  qumo::testing::AnkleRecording recording_{1024, false, false};
  // Has to stay below recording_: members are initialised in the order of their declaration, and
  // this one reads the set.
  arma::vec E_ = recording_.set().GetEpochDays();

  // Expected value with its reference: the one sample c, or the middle of a and b.
  void ExpectCell(const qumo::Metric& m, arma::uword column, double value, int a, int b) {
    // Looks at row 0 only, the first stride pair; column 0 is the left leg and 1 the right.
    SCOPED_TRACE(m.name);
    qumo::testing::ExpectNear(m.values(0, column), value, 1e-9);
    qumo::testing::ExpectNear(m.epochDays(0, column), (E_(a) + E_(b)) / 2.0, 1e-12);
    // The samples 227 and 163 give 390 / 256 = 1.5234 s, their exact middle. For a single sample a
    // and b are equal.
    qumo::testing::ExpectNear(m.times(0, column), (a + b) / (2.0 * kSampleRate), 1e-12);
  }
};

TEST_F(AnkleTrackMetrics, EveryFormulaOfTheLeftStrideWithItsReference) {
  qumo::AnkleTrack track(recording_.set());
  OnePair(track, 1024);
  track.CalculateMetrics(15);
  auto m = ByCode(track.metrics);
  const double T = 127.0 / kSampleRate;  // contacts 100 and 227
  // Forward way from contact to contact, in two parts: the first step from its contact (row 60,
  // 0.60 m) to its last row (1.10 m), then the second from its start to its contact (row 57, 0.57
  // m), 1.07 m in all. The rise in z doesn't count.
  const double SL = 1.10 - 0.60 + 0.57;
  ExpectCell(m.at(177), 0, SL / T, 163, 163);  // (100 + 227) / 2 = 163, fraction dropped
  ExpectCell(m.at(178), 0, SL, 163, 163);
  ExpectCell(m.at(179), 0, 60.0 / T, 163, 163);
  ExpectCell(m.at(180), 0, 120.0 / T, 163, 163);
  ExpectCell(m.at(181), 0, T, 163, 163);
  // Taken from the matched samples iStep, 199 - 70 = 129, and not from the contacts, which give
  // 127.
  ExpectCell(m.at(182), 0, 129.0 / kSampleRate, 163, 163);
  // From the right contact at 163 to the left one at 227; the reference lies midway between them.
  ExpectCell(m.at(183), 0, 64.0 / kSampleRate, 227, 163);
  ExpectCell(m.at(184), 0, 37.0 / kSampleRate, 227, 190);
  ExpectCell(m.at(185), 0, 90.0 / kSampleRate, 100, 190);
  ExpectCell(m.at(186), 0, 100.0 * 90.0 / 127.0, 100, 190);
  // The sum of two stretches: 25 samples from left contact 100 to right toe off 125, and 27 from
  // right contact 163 to left toe off 190. Metrics 188 and 190 hold them singly.
  ExpectCell(m.at(187), 0, 100.0 * 52.0 / 127.0, 163, 163);
  ExpectCell(m.at(188), 0, 100.0 * 25.0 / 127.0, 100, 190);
  // The right leg's swing, 125 to 163, inside the left stance.
  ExpectCell(m.at(189), 0, 100.0 * 38.0 / 127.0, 163, 125);
  ExpectCell(m.at(190), 0, 100.0 * 27.0 / 127.0, 190, 163);
  ExpectCell(m.at(191), 0, 100.0 * 37.0 / 127.0, 227, 190);
  // Mid swing at 212 splits the 37 samples of swing into 22 and 15.
  ExpectCell(m.at(192), 0, 100.0 * 22.0 / 127.0, 190, 212);
  ExpectCell(m.at(193), 0, 100.0 * 15.0 / 127.0, 227, 212);
  // Height z in centimetres at mid swing: sample 212 is row 42 of the second step, 0.042 m.
  ExpectCell(m.at(194), 0, 100.0 * 0.042, 212, 212);
  // The reference is the middle of the whole pair of left steps, from the first one's start at 40
  // to the second one's end at 280.
  ExpectCell(m.at(195), 0, 2.9145323677513804, 40, 280);
  ExpectCell(m.at(197), 0, 3.0, 220, 220);
  // The last row's pitch is the largest but never taken: row 109 of 111.
  ExpectCell(m.at(198), 0, kDegrees * 0.109, 279, 279);
  // Pitch at toe off, mid swing and contact of the second step, rows 20, 42 and 57, at 0.001 rad
  // per row.
  ExpectCell(m.at(199), 0, kDegrees * 0.020, 190, 190);
  ExpectCell(m.at(200), 0, kDegrees * 0.042, 212, 212);
  ExpectCell(m.at(201), 0, kDegrees * 0.057, 227, 227);
}

TEST_F(AnkleTrackMetrics, TheRightColumnMeasuresTheOverlappingRightStride) {
  qumo::AnkleTrack track(recording_.set());
  OnePair(track, 1024);
  track.CalculateMetrics(15);
  auto m = ByCode(track.metrics);
  // (163 + 300) / 2 = 231.5, with the fraction dropped as on the left.
  ExpectCell(m.at(181), 1, 137.0 / kSampleRate, 231, 231);  // contacts 163 and 300
  ExpectCell(m.at(183), 1, 73.0 / kSampleRate, 300, 227);   // the left step between them
  ExpectCell(m.at(195), 1, -0.90737147254895278, 110, 345);
  ExpectCell(m.at(197), 1, 4.0, 270, 270);  // 4 cm to the right, outward
}

TEST_F(AnkleTrackMetrics, ProportionsAndRatesKeepTheirIdentities) {
  qumo::AnkleTrack track(recording_.set());
  OnePair(track, 1024);
  track.CalculateMetrics(15);
  auto m = ByCode(track.metrics);
  for (arma::uword c = 0; c < 2; ++c) {
    const auto v = [&](int code) { return m.at(code).values(0, c); };
    qumo::testing::ExpectNear(v(180), 2.0 * v(179), 1e-9);
    // On the left, 90 samples of stance and 37 of swing make up the stride's 127.
    qumo::testing::ExpectNear(v(186) + v(191), 100.0, 1e-9);
    qumo::testing::ExpectNear(v(187), v(188) + v(190), 1e-9);
    // On the left, 25 + 38 + 27 = 90 samples, the whole stance.
    qumo::testing::ExpectNear(v(186), v(188) + v(189) + v(190), 1e-9);
    qumo::testing::ExpectNear(v(191), v(192) + v(193), 1e-9);
  }
}

TEST_F(AnkleTrackMetrics, OrderAndShapeOfTheMetricList) {
  qumo::AnkleTrack track(recording_.set());
  OnePair(track, 1024);
  track.metrics.push_back(qumo::Metric{qumo::Metric::Code(1), qumo::Metric::Location(2)});  // emptied first
  track.CalculateMetrics(15);
  std::vector<int> codes;
  for (const qumo::Metric& metric : track.metrics) {
    codes.push_back(static_cast<int>(metric.code));
    EXPECT_EQ(metric.values.n_rows, 1u);
    EXPECT_EQ(metric.values.n_cols, 2u);
    EXPECT_EQ(arma::accu(metric.validityFlags), 0u);
    EXPECT_EQ(static_cast<int>(metric.location), 2);
  }
  std::vector<int> expected;
  for (int code = 177; code <= 201; ++code) {
    // A single stride pair has no spread, so 196 is left out.
    if (code != 196) expected.push_back(code);
  }
  EXPECT_EQ(codes, expected);
}

TEST_F(AnkleTrackMetrics, SwingMaximumOutsideTheSwingIsZeroAtMidSwing) {
  qumo::AnkleTrack track(recording_.set());
  OnePair(track, 1024);
  // Row 5 is sample 175, while toe off is at 190. At 0.08 m it exceeds the 0.03 m inside the
  // swing, which must not be reported in its place: the value becomes zero, with mid swing as
  // reference.
  track.steps[qumo::AnkleTrack::Left][1].position(5, 1) = 0.08;  // before toe off (row 20)
  track.CalculateMetrics(15);
  ExpectCell(ByCode(track.metrics).at(197), 0, 0.0, 212, 212);
}

TEST_F(AnkleTrackMetrics, ZeroAccelerationHasNoLateralDeviation) {
  qumo::AnkleTrack track(recording_.set());
  OnePair(track, 1024);
  track.earthAccelerations[qumo::AnkleTrack::Left].zeros();
  track.earthAccelerations[qumo::AnkleTrack::Right].zeros();
  track.CalculateMetrics(15);
  const qumo::Metric m195 = ByCode(track.metrics).at(195);
  // Tolerance 0.0 asks for exact zeros in both columns.
  qumo::testing::ExpectNear(m195.values, arma::mat(1, 2, arma::fill::zeros), 0.0);
}

// Stride pairs of a regular walk: left steps every 130 samples from 40, right
// ones 65 samples later.
void RegularWalk(qumo::AnkleTrack& track, int pairs, std::size_t samples) {
  std::vector<qumo::AnkleTrack::Step> left, right;
  // One step more per leg than pairs, as a pair takes two of each leg. With three pairs the last
  // right step runs from 495 to 605, well inside the 1024 samples.
  for (int k = 0; k < pairs + 1; ++k) {
    const int l = 40 + 130 * k;
    const int r = l + 65;
    left.push_back(MakeStep({l, l + 20, l + 30, l + 40, l + 45, l + 60, l + 110}));
    right.push_back(MakeStep({r, r + 20, r + 30, r + 40, r + 45, r + 60, r + 110}));
    left.back().iNextStep = k;
    right.back().iNextStep = k + 1;
  }
  left.back().iNextStep = pairs;
  // No left step follows the last right one.
  right.back().iNextStep = -1;
  track.steps[qumo::AnkleTrack::Left] = left;
  track.steps[qumo::AnkleTrack::Right] = right;
  track.earthAccelerations[qumo::AnkleTrack::Left] = Acceleration(samples, true);
  track.earthAccelerations[qumo::AnkleTrack::Right] = Acceleration(samples, false);
  track.stridePairs.clear();
  for (int k = 0; k < pairs; ++k) {
    track.stridePairs.push_back(k);
  }
}

TEST_F(AnkleTrackMetrics, VariabilityNeedsMoreThanTwoStridePairs) {
  for (int pairs : {1, 2, 3}) {
    SCOPED_TRACE(pairs);
    qumo::AnkleTrack track(recording_.set());
    RegularWalk(track, pairs, 1024);
    track.CalculateMetrics(15);
    const auto m = ByCode(track.metrics);
    // Metric 196 is the one added from three pairs on.
    EXPECT_EQ(track.metrics.size(), pairs > 2 ? 25u : 24u);
    EXPECT_EQ(m.at(177).values.n_rows, static_cast<arma::uword>(pairs));
    if (pairs > 2) {
      // Right after the deviation it summarises.
      EXPECT_EQ(static_cast<int>(track.metrics[19].code), 196);
      const qumo::Metric& deviation = m.at(195);
      for (arma::uword c = 0; c < 2; ++c) {
        const arma::vec v = deviation.values.col(c);
        const double mean = (v(0) + v(1) + v(2)) / 3.0;
        // Sample standard deviation: the squares are divided by n - 1, which is 2 for three pairs.
        const double spread =
            std::sqrt((std::pow(v(0) - mean, 2) + std::pow(v(1) - mean, 2) + std::pow(v(2) - mean, 2)) / 2.0);
        qumo::testing::ExpectNear(m.at(196).values(0, c), spread, 1e-12);
        qumo::testing::ExpectNear(m.at(196).times(0, c), arma::mean(deviation.times.col(c)), 1e-12);
      }
      // Steps 130 samples apart meet the waves at different phases, so the deviations differ and
      // the comparison above isn't one of zeros.
      EXPECT_GT(m.at(196).values(0, 0), 0.0);
    }
  }
}

TEST_F(AnkleTrackMetrics, NoStridePairsGiveNoMetric) {
  qumo::testing::AnkleRecording recording(1024, true, true);
  {
    qumo::AnkleTrack track(recording.set());
    OnePair(track, 1024);
    // Steps and accelerations stay in place, so the empty list of pairs alone accounts for the
    // result, which is no exception either.
    track.stridePairs.clear();
    track.CalculateMetrics(15);
    EXPECT_TRUE(track.metrics.empty());
  }
  recording.Close();
  const H5::H5File details = qumo::testing::OpenForReading(recording.DetailsPath());
  EXPECT_FALSE(details.nameExists("/Metrics"));
}

TEST_F(AnkleTrackMetrics, MetricsGoToTheDetailsFile) {
  // The fixture's own recording_ has no files, so this test needs one with a details file.
  qumo::testing::AnkleRecording recording(1024, false, true);
  {
    qumo::AnkleTrack track(recording.set());
    OnePair(track, 1024);
    track.CalculateMetrics(15);
  }
  recording.Close();
  const H5::H5File details = qumo::testing::OpenForReading(recording.DetailsPath());
  EXPECT_TRUE(details.nameExists("/Metrics/Gait/Ankles/Stride Length"));
}

TEST_F(AnkleTrackMetrics, ANonPositivePreciseStrideDurationIsRefused) {
  qumo::AnkleTrack track(recording_.set());
  OnePair(track, 1024);
  // The precise stride duration becomes 70 - 70 = 0. The contacts at 100 and 227 are untouched, so
  // 177 to 181 are still computed and 182 is the first to fail.
  track.steps[qumo::AnkleTrack::Left][1].iStep = 70;  // matched where the first left step did
  const qumo::Message message = qumo::testing::ThrownMessage([&] { track.CalculateMetrics(15); });
  EXPECT_EQ(message.code, qumo::INVALID_OBJECT);
  EXPECT_EQ(message.origination, "qumo::AnkleTrack::CalculateMetrics()");
  EXPECT_EQ(track.metrics.size(), 5u);  // the metrics before the precise stride duration stay
}

TEST_F(AnkleTrackMetrics, AnEventOutsideTheStepsArraysIsACodedMessage) {
  qumo::AnkleTrack track(recording_.set());
  OnePair(track, 1024);
  // Sample 400 would be row 400 - 170 = 230, while the rows end at 110.
  track.steps[qumo::AnkleTrack::Left][1].iMidSwing = 400;  // beyond the step's 111 rows
  EXPECT_EQ(qumo::testing::ThrownMessage([&] { track.CalculateMetrics(15); }).code, qumo::INVALID_OBJECT);
  // A fresh analyser, so that the bad link is the only fault in its steps.
  qumo::AnkleTrack broken(recording_.set());
  OnePair(broken, 1024);
  broken.steps[qumo::AnkleTrack::Left][1].iNextStep = 5;  // no such right step
  EXPECT_EQ(qumo::testing::ThrownMessage([&] { broken.CalculateMetrics(15); }).code, qumo::INVALID_OBJECT);
}

}  // namespace

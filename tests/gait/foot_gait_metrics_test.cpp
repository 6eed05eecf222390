#include <H5Cpp.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "foundation/units.h"
#include "gait/gait_track.h"
#include "gait/track_fixture.h"
#include "hdf/hdf_attributes.h"
#include "hdf/hdf_file.h"
#include "metrics/metric.h"
#include "recording/monitor_set.h"
#include "support/expect_near.h"
#include "support/gait_recording.h"
#include "support/thrown_message.h"

namespace qumo::gt {
namespace {

// A designed walk at 640 Hz: every stride lasts 800 samples (1.25 s), the
// right foot's contacts fall half a stride after the left foot's, each swing
// lasts 40 % of the stride (320 samples) with mid-swing in its middle, so the
// stance is 60 %, each double support 10 % and single-limb support 40 %.
constexpr int kMetricsStride = 800;
constexpr int kSwing = 320;
constexpr int kMargin = 40;  // stance samples at each end of a transition
constexpr int kFirstContact = 1000;

// Each foot swings by half a stride length along a heading of 30 degrees plus
// a sideways offset that changes sign from step to step, so every stance lies
// `lateralOffset[foot]` beside the line through its neighbours (alternating
// in sign).
constexpr double kStrideLength = 1.4;  // m, between stances two steps apart
const double kHeading = 30.0 * kRadiansPerDegree;
constexpr double kLateralOffset[2] = {0.04, -0.025};  // m
constexpr double kVerticalSpeed = 0.1;                // m/s while swinging

constexpr const char* kFunctionName = "qumo::gt::GaitTrack::CalculateFootGaitMetrics()";

int StrideContact(int foot, int k) { return kFirstContact + foot * kMetricsStride / 2 + kMetricsStride * k; }

// The swing displacement of a foot's k-th step (earth x, y).
arma::rowvec Displacement(int foot, int k) {
  const arma::rowvec along = {std::cos(kHeading), std::sin(kHeading)};
  const arma::rowvec left = {-std::sin(kHeading), std::cos(kHeading)};
  const double sign = k % 2 == 0 ? 1.0 : -1.0;
  return kStrideLength / 2.0 * along + sign * kLateralOffset[foot] * left;
}

struct MetricsFixture {
  std::unique_ptr<testing::GaitRun> run;
  std::unique_ptr<GaitTrack> track;

  // S strides, each linked to the next (the last one not), all valid.
  explicit MetricsFixture(int S) {
    run = testing::OpenGaitRun(testing::StillFeetRecording(640));
    track = std::make_unique<GaitTrack>(*run->monitorSet);
    const arma::uword N = static_cast<arma::uword>(StrideContact(1, S) + 200);
    track->sampleRate = testing::kUpsampledRate;
    track->epochDays =
        run->monitorSet->GetInitialEpochDay() + arma::regspace(0.0, N - 1.0) / testing::kUpsampledRate / kSecondsPerDay;
    for (int foot = 0; foot < 2; ++foot) {
      arma::mat& velocity = track->feet[foot].velocity;
      velocity = arma::zeros(N, 3);
      for (int k = 0; k < S; ++k) {
        const int contact = StrideContact(foot, k);
        // Constant velocity over the swing, samples toe-off .. contact - 1.
        const arma::rowvec rate = Displacement(foot, k) * testing::kUpsampledRate / kSwing;
        for (int i = contact - kSwing; i < contact; ++i) {
          velocity(i, 0) = rate(0);
          velocity(i, 1) = rate(1);
          velocity(i, 2) = kVerticalSpeed;
        }
      }
    }
    for (int k = 0; k < S; ++k) {
      Stride stride(2);
      for (int foot = 0; foot < 2; ++foot) {
        stride[foot] = MakeStep(foot, k, k + 1 < S);
      }
      track->strides.push_back(stride);
    }
  }

  // The foot's k-th step: events at known samples, known angles and a known
  // trajectory over its transition.
  static Step MakeStep(int foot, int k, bool linked) {
    Step step;
    step.iInitialContact = StrideContact(foot, k);
    step.iToeOff = step.iInitialContact - kSwing;
    step.iMidswing = step.iInitialContact - kSwing / 2;
    step.iPitchMax = step.iToeOff + 30;
    step.iStep = step.iInitialContact - 200 + 10 * k;  // strides of 810 samples
    step.iTransitionStart = step.iToeOff - kMargin;
    step.iTransitionEnd = step.iInitialContact + kMargin;
    const arma::uword n = static_cast<arma::uword>(step.iTransitionEnd - step.iTransitionStart + 1);  // 401
    const arma::vec u = arma::regspace(0.0, n - 1.0) / (n - 1.0);
    step.position = arma::zeros(n, 3);
    // Forward: 1.2 m plus 1 cm per step index. Sideways: 2 cm to the left in
    // the first half, 3 cm to the right in the second. Vertical: 10 cm at
    // mid-swing, the middle row.
    step.position.col(0) = (1.2 + 0.01 * k) * u;
    step.position.col(1) = arma::sin(2.0 * arma::datum::pi * u);
    step.position.col(1).head(n / 2) *= 0.02;
    step.position.col(1).tail(n - n / 2) *= 0.03;
    step.position.col(2) = 0.1 * arma::sin(arma::datum::pi * u);
    step.pitchMax = (30.0 + k) * kRadiansPerDegree;
    step.pitchToeOff = (20.0 + k) * kRadiansPerDegree;
    step.pitchMidswing = 10.0 * kRadiansPerDegree;
    step.pitchInitialContact = -15.0 * kRadiansPerDegree;
    step.toeOutAngleEnd = (5.0 + k) * kRadiansPerDegree;
    step.nextStepPartOfBout = linked;
    return step;
  }

  Step& At(int stride, int foot) { return track->strides[stride][foot]; }

  const Metric& Find(std::int32_t code) const {
    for (const Metric& metric : track->metrics) {
      if (metric.code == Metric::Code(code)) return metric;
    }
    ADD_FAILURE() << "no metric " << code;
    static const Metric kNone{Metric::Code(0), Metric::Location(0)};
    return kNone;
  }

  bool Has(std::int32_t code) const {
    for (const Metric& metric : track->metrics) {
      if (metric.code == Metric::Code(code)) return true;
    }
    return false;
  }

  std::vector<std::int32_t> Codes() const {
    std::vector<std::int32_t> codes;
    for (const Metric& metric : track->metrics) codes.push_back(static_cast<std::int32_t>(metric.code));
    return codes;
  }

  double Day(double sample) const {
    return run->monitorSet->GetInitialEpochDay() + sample / testing::kUpsampledRate / kSecondsPerDay;
  }
};

// The per-stride codes in the order they are appended, 225 after 224 when
// three or more rows are valid on both feet, 205 last.
std::vector<std::int32_t> ExpectedCodes(bool withSpread) {
  std::vector<std::int32_t> codes;
  for (std::int32_t code = 206; code <= 232; ++code) {
    if (code != 225 || withSpread) codes.push_back(code);
  }
  codes.push_back(205);
  return codes;
}

// Events of one cell (row r, foot f): A this foot's step of the linked stride,
// B its next step, C the other foot's step between them.
struct Cell {
  const Step& A;
  const Step& B;
  const Step& C;
  int foot;
  int r;
};

// Expected value and the two samples the value is dated between (equal for
// a value at one sample).
struct Expected {
  double value;
  int a;
  int b;
};

struct FormulaCase {
  std::int32_t code;
  std::function<Expected(const Cell&)> expected;
};

// Values worked out by hand from the designed walk.
const std::vector<FormulaCase>& FormulaCases() {
  static const std::vector<FormulaCase> kCases = {
      // Gait speed: the horizontal swing displacement of B, half a stride
      // along plus the offset sideways, over 1.25 s.
      {206,
       [](const Cell& c) {
         const double h = kLateralOffset[c.foot];
         return Expected{std::sqrt(0.49 + h * h) / 1.25, c.A.iInitialContact, c.B.iInitialContact};
       }},
      {207,
       [](const Cell& c) {
         return Expected{1.2 + 0.01 * (c.r + 1), c.A.iInitialContact, c.B.iInitialContact};
       }},
      {208,
       [](const Cell& c) {
         return Expected{48.0, c.A.iInitialContact, c.B.iInitialContact};
       }},
      {209,
       [](const Cell& c) {
         return Expected{96.0, c.A.iInitialContact, c.B.iInitialContact};
       }},
      {210,
       [](const Cell& c) {
         return Expected{1.25, c.A.iInitialContact, c.B.iInitialContact};
       }},
      {211,
       [](const Cell& c) {
         return Expected{810.0 / 640.0, c.A.iInitialContact, c.B.iInitialContact};
       }},
      {212,
       [](const Cell& c) {
         return Expected{0.625, c.B.iInitialContact, c.C.iInitialContact};
       }},
      {213,
       [](const Cell& c) {
         return Expected{0.5, c.B.iInitialContact, c.B.iToeOff};
       }},
      {214,
       [](const Cell& c) {
         return Expected{0.75, c.A.iInitialContact, c.B.iToeOff};
       }},
      {215,
       [](const Cell& c) {
         return Expected{60.0, c.A.iInitialContact, c.B.iToeOff};
       }},
      {216,
       [](const Cell& c) {
         return Expected{20.0, c.A.iInitialContact, c.B.iInitialContact};
       }},
      {217,
       [](const Cell& c) {
         return Expected{10.0, c.A.iInitialContact, c.B.iToeOff};
       }},
      {218,
       [](const Cell& c) {
         return Expected{40.0, c.C.iInitialContact, c.C.iToeOff};
       }},
      {219,
       [](const Cell& c) {
         return Expected{10.0, c.B.iToeOff, c.C.iInitialContact};
       }},
      {220,
       [](const Cell& c) {
         return Expected{40.0, c.B.iInitialContact, c.B.iToeOff};
       }},
      {221,
       [](const Cell& c) {
         return Expected{20.0, c.B.iToeOff, c.B.iMidswing};
       }},
      {222,
       [](const Cell& c) {
         return Expected{20.0, c.B.iInitialContact, c.B.iMidswing};
       }},
      {223,
       [](const Cell& c) {
         return Expected{10.0, c.B.iMidswing, c.B.iMidswing};
       }},
      // Lateral step deviation: d1 = h n + (L/2) e (swing of A), d2 = L e
      // (swings of A and B), with e the heading and n its left normal. The
      // formula |d1| sin(angle(d2) - angle(d1)), angles from the y axis, is
      // (d2x d1y - d2y d1x) / |d2| = L h (ex ny - ey nx) / L = h: the offset
      // itself, in cm, its sign alternating with the step.
      {224,
       [](const Cell& c) {
         const double sign = c.r % 2 == 0 ? 1.0 : -1.0;
         return Expected{100.0 * sign * kLateralOffset[c.foot], c.A.iTransitionStart, c.B.iTransitionEnd};
       }},
      {226,
       [](const Cell& c) {
         return Expected{c.foot == 0 ? 2.0 : 3.0, c.A.iInitialContact, c.B.iInitialContact};
       }},
      {227,
       [](const Cell& c) {
         return Expected{30.0 + c.r + 1, c.B.iPitchMax, c.B.iPitchMax};
       }},
      {228,
       [](const Cell& c) {
         return Expected{20.0 + c.r + 1, c.B.iToeOff, c.B.iToeOff};
       }},
      {229,
       [](const Cell& c) {
         return Expected{10.0, c.B.iMidswing, c.B.iMidswing};
       }},
      {230,
       [](const Cell& c) {
         return Expected{-15.0, c.B.iInitialContact, c.B.iInitialContact};
       }},
      {231,
       [](const Cell& c) {
         return Expected{15.0, c.B.iInitialContact, c.B.iInitialContact};
       }},
      // The first step's toe-out, dated in the middle of the second step's
      // transition.
      {232,
       [](const Cell& c) {
         return Expected{5.0 + c.r, c.B.iTransitionStart, c.B.iTransitionEnd};
       }},
  };
  return kCases;
}

TEST(FootGaitMetrics, EveryFormulaOnADesignedWalk) {
  MetricsFixture f(4);
  f.track->metrics.push_back(Metric{Metric::Code(204), Metric::Location(1)});
  f.track->CalculateFootGaitMetrics();

  std::vector<std::int32_t> codes = {204};
  for (const std::int32_t code : ExpectedCodes(true)) codes.push_back(code);
  EXPECT_EQ(f.Codes(), codes);

  for (const FormulaCase& formula : FormulaCases()) {
    SCOPED_TRACE(formula.code);
    const Metric& metric = f.Find(formula.code);
    EXPECT_EQ(metric.location, Metric::Location(1));
    ASSERT_EQ(metric.values.n_rows, 3u);
    ASSERT_EQ(metric.values.n_cols, 2u);
    for (int r = 0; r < 3; ++r) {
      const Cell cells[2] = {{f.At(r, 0), f.At(r + 1, 0), f.At(r, 1), 0, r},
                             {f.At(r, 1), f.At(r + 1, 1), f.At(r + 1, 0), 1, r}};
      for (const Cell& cell : cells) {
        SCOPED_TRACE(::testing::Message() << "row " << r << " foot " << cell.foot);
        const Expected expected = formula.expected(cell);
        const double middle = (expected.a + expected.b) / 2.0;
        testing::ExpectNear(metric.values(r, cell.foot), expected.value, 1e-9);
        testing::ExpectNear(metric.times(r, cell.foot), middle / testing::kUpsampledRate, 1e-12);
        testing::ExpectNear(metric.epochDays(r, cell.foot), f.Day(middle), 1e-10);
        EXPECT_EQ(metric.validityFlags(r, cell.foot), 0u);
      }
    }
  }
}

// The phase proportions of a stride partition it, whatever the events; the
// events here are moved at random (within their order) off the design.
TEST(FootGaitMetrics, PhaseIdentitiesHoldOnIrregularEvents) {
  MetricsFixture f(6);
  std::mt19937 generator(7);
  std::uniform_int_distribution<int> jitter(-25, 25);
  for (Stride& stride : f.track->strides) {
    for (Step& step : stride) {
      step.iToeOff += jitter(generator);
      step.iMidswing += jitter(generator);
      step.iInitialContact += jitter(generator);
    }
  }
  f.track->CalculateFootGaitMetrics();
  const auto values = [&](std::int32_t code) { return f.Find(code).values; };
  ASSERT_EQ(values(206).n_rows, 5u);
  testing::ExpectNear(values(209), 2.0 * values(208), 1e-9);
  testing::ExpectNear(arma::mat(values(215) + values(220)), arma::mat(5, 2, arma::fill::value(100.0)), 1e-9);
  testing::ExpectNear(values(216), arma::mat(values(217) + values(219)), 1e-9);
  testing::ExpectNear(values(215), arma::mat(values(217) + values(218) + values(219)), 1e-9);
  testing::ExpectNear(values(220), arma::mat(values(221) + values(222)), 1e-9);
  testing::ExpectNear(values(231), arma::mat(-values(230)), 1e-9);
  // Durations in seconds agree with the proportions of the stride duration.
  testing::ExpectNear(values(214), arma::mat(values(215) % values(210) / 100.0), 1e-9);
  testing::ExpectNear(values(213), arma::mat(values(220) % values(210) / 100.0), 1e-9);
}

struct SpreadCase {
  const char* name;
  int invalidStride;  // its right step gets a flag; -1: none
  int validRows;
};

class FootGaitSpread : public ::testing::TestWithParam<SpreadCase> {};

// Five strides give four rows; a flag on a right step marks the rows that
// use it on the right foot only.
TEST_P(FootGaitSpread, SpreadNeedsThreeRowsValidOnBothFeet) {
  const SpreadCase& c = GetParam();
  MetricsFixture f(5);
  if (c.invalidStride >= 0) f.At(c.invalidStride, 1).valid = HEIGHT_CHANGE;
  f.track->CalculateFootGaitMetrics();
  EXPECT_EQ(f.Codes(), ExpectedCodes(c.validRows > 2));

  const Metric& deviation = f.Find(224);
  for (arma::uword r = 0; r < 4; ++r) {
    const bool flagged =
        c.invalidStride >= 0 && (static_cast<int>(r) == c.invalidStride || static_cast<int>(r) + 1 == c.invalidStride);
    EXPECT_EQ(deviation.validityFlags(r, 0), 0u);
    EXPECT_EQ(deviation.validityFlags(r, 1), flagged ? std::uint64_t{HEIGHT_CHANGE} : 0u);
    // An invalid cell keeps its value.
    EXPECT_TRUE(std::isfinite(deviation.values(r, 1)));
  }

  const Metric& pairs = f.Find(205);
  testing::ExpectNear(pairs.values(0, 0), static_cast<double>(c.validRows), 0.0);
  if (c.validRows <= 2) return;

  // The valid rows come first: deviations 100 (h, -h, h) cm per foot, with
  // mean h/3 and sample variance ((2h/3)^2 + (4h/3)^2 + (2h/3)^2) / 2 =
  // 4h^2/3; or 100 (h, -h, h, -h), with mean 0 and variance 4h^2/3 as well.
  // Either way the standard deviation is 200 |h| / sqrt(3).
  const Metric& spread = f.Find(225);
  ASSERT_EQ(spread.values.n_rows, 1u);
  ASSERT_EQ(spread.values.n_cols, 2u);
  for (arma::uword foot = 0; foot < 2; ++foot) {
    testing::ExpectNear(spread.values(0, foot), 200.0 * std::abs(kLateralOffset[foot]) / std::sqrt(3.0), 1e-9);
    testing::ExpectNear(spread.times(0, foot), arma::mean(arma::vec(deviation.times.col(foot)).head(c.validRows)),
                        1e-12);
    testing::ExpectNear(spread.epochDays(0, foot),
                        arma::mean(arma::vec(deviation.epochDays.col(foot)).head(c.validRows)), 1e-10);
    EXPECT_EQ(spread.validityFlags(0, foot), 0u);
  }
  EXPECT_EQ(spread.location, Metric::Location(1));
}

INSTANTIATE_TEST_SUITE_P(ValidRows, FootGaitSpread,
                         ::testing::Values(SpreadCase{"AllValid", -1, 4}, SpreadCase{"LastRowInvalid", 4, 3},
                                           SpreadCase{"TwoRowsInvalid", 3, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FootGaitMetrics, ValidStridePairsDatedBetweenTheFirstAndLastStep) {
  MetricsFixture f(4);
  f.At(0, 0).valid = BANK_CHANGE;  // spoils the first of three linked strides
  f.track->CalculateFootGaitMetrics();
  const Metric& pairs = f.Find(205);
  ASSERT_EQ(pairs.values.n_elem, 1u);
  testing::ExpectNear(pairs.values(0, 0), 2.0, 0.0);
  EXPECT_EQ(pairs.validityFlags(0, 0), 0u);
  const double middle = (f.At(0, 0).iStep + f.At(3, 1).iStep) / 2.0;
  testing::ExpectNear(pairs.times(0, 0), middle / testing::kUpsampledRate, 1e-5);
  testing::ExpectNear(pairs.epochDays(0, 0), f.Day(middle), 1e-10);
}

TEST(FootGaitMetrics, WithoutStridesThePairCountIsDatedMidRecording) {
  MetricsFixture f(0);
  f.track->CalculateFootGaitMetrics();
  EXPECT_EQ(f.Codes(), ExpectedCodes(false));
  for (const Metric& metric : f.track->metrics) {
    if (metric.code == Metric::Code(205)) continue;
    EXPECT_EQ(metric.values.n_rows, 0u);
    EXPECT_EQ(metric.values.n_cols, 2u);
  }
  const Metric& pairs = f.Find(205);
  testing::ExpectNear(pairs.values(0, 0), 0.0, 0.0);
  // The still recording has 640 samples at 128 Hz: 639 / 128 s long.
  testing::ExpectNear(pairs.times(0, 0), 639.0 / 128.0 / 2.0, 1e-5);
  testing::ExpectNear(pairs.epochDays(0, 0), f.Day(639.0 / 128.0 / 2.0 * testing::kUpsampledRate), 1e-10);
}

TEST(FootGaitMetrics, OneStrideLinksNothing) {
  MetricsFixture f(1);
  f.track->CalculateFootGaitMetrics();
  EXPECT_EQ(f.Codes(), ExpectedCodes(false));
  EXPECT_EQ(f.Find(232).values.n_rows, 0u);
  testing::ExpectNear(f.Find(205).values(0, 0), 0.0, 0.0);
  testing::ExpectNear(f.Find(205).times(0, 0), (f.At(0, 0).iStep + f.At(0, 1).iStep) / 2.0 / testing::kUpsampledRate,
                      1e-5);
}

// The stage: the gait metrics, then the foot turn metrics (codes 234 to 240).
TEST(FootGaitMetrics, StageAppendsTheTurnMetricsAfterTheGaitMetrics) {
  MetricsFixture f(4);
  f.track->CalculateMetrics();
  std::vector<std::int32_t> codes = ExpectedCodes(true);
  for (std::int32_t code = 234; code <= 240; ++code) codes.push_back(code);
  EXPECT_EQ(f.Codes(), codes);
}

TEST(FootGaitMetrics, StageStopsAtAFailedGaitMetric) {
  MetricsFixture f(4);
  f.At(1, 0).iStep = f.At(0, 0).iStep;
  EXPECT_EQ(testing::ThrownMessage([&] { f.track->CalculateMetrics(); }).code, INVALID_OBJECT);
  EXPECT_EQ(f.Codes(), (std::vector<std::int32_t>{206, 207, 208, 209, 210}));
}

struct MetricFailureCase {
  const char* name;
  std::function<void(MetricsFixture&)> spoil;
  std::size_t metricsBefore;  // appended before the failing code
};

class FootGaitMetricFailure : public ::testing::TestWithParam<MetricFailureCase> {};

TEST_P(FootGaitMetricFailure, EndsTheStageWithACodedMessage) {
  const MetricFailureCase& c = GetParam();
  MetricsFixture f(4);
  c.spoil(f);
  const Message message = testing::ThrownMessage([&] { f.track->CalculateFootGaitMetrics(); });
  EXPECT_EQ(message.code, INVALID_OBJECT);
  EXPECT_EQ(message.origination, kFunctionName);
  EXPECT_EQ(f.track->metrics.size(), c.metricsBefore);
  EXPECT_TRUE(hdf::H5LinkExists(f.run->details, "/Messages/INVALID_OBJECT"));
  EXPECT_TRUE(hdf::H5LinkExists(f.run->output, "/Messages/INVALID_OBJECT"));
}

// Metrics appended before the failing one stay: 206 .. 209 are 4, 206 .. 212
// are 7, 206 .. 222 are 17, 206 .. 224 with 225 and 226 are 21.
INSTANTIATE_TEST_SUITE_P(
    Cases, FootGaitMetricFailure,
    ::testing::Values(
        MetricFailureCase{"LastStrideMarkedLinked",
                          [](MetricsFixture& f) {
                            f.At(3, 0).nextStepPartOfBout = true;
                            f.At(3, 1).nextStepPartOfBout = true;
                          },
                          0},
        MetricFailureCase{"ContactBeforeThePreviousContact",
                          [](MetricsFixture& f) { f.At(2, 0).iInitialContact = f.At(1, 0).iInitialContact - 1; }, 0},
        MetricFailureCase{"EmptyTrajectory", [](MetricsFixture& f) { f.At(1, 1).position.reset(); }, 1},
        MetricFailureCase{"SameContactTwice",
                          [](MetricsFixture& f) { f.At(2, 1).iInitialContact = f.At(1, 1).iInitialContact; }, 4},
        MetricFailureCase{"SameStepTwice", [](MetricsFixture& f) { f.At(1, 0).iStep = f.At(0, 0).iStep; }, 5},
        MetricFailureCase{"ToeOffOutsideTheRecording",
                          [](MetricsFixture& f) { f.At(1, 0).iToeOff = static_cast<int>(f.track->epochDays.n_elem); },
                          7},
        MetricFailureCase{"MidswingOutsideTheTrajectory",
                          [](MetricsFixture& f) { f.At(2, 0).iMidswing = f.At(2, 0).iTransitionEnd + 1; }, 17},
        MetricFailureCase{"TrajectoryWithoutHeight", [](MetricsFixture& f) { f.At(1, 0).position.shed_col(2); }, 17},
        MetricFailureCase{"TransitionBeyondTheVelocity",
                          [](MetricsFixture& f) {
                            f.track->feet[1].velocity.shed_rows(f.At(3, 1).iTransitionEnd,
                                                                f.track->feet[1].velocity.n_rows - 1);
                          },
                          18},
        MetricFailureCase{"PitchMaximumBeforeTheRecording", [](MetricsFixture& f) { f.At(3, 1).iPitchMax = -1; }, 21}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qumo::gt

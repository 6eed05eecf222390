#include <H5Cpp.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "ankle_gait/gait_range_of_motion.h"
#include "foundation/units.h"
#include "recording/monitor_set.h"
#include "support/expect_near.h"
#include "support/hdf_read_back.h"
#include "support/log_capture.h"
#include "trunk_and_wrist_units.h"

namespace qumo {
namespace {

constexpr std::size_t kSwingSamples = 20 * testing::kWriterSampleRate;
// One swing per stride of one second; the strides lie far enough from the
// record's ends for the low-pass filter.
constexpr arma::uword kSwingStride = 128;
constexpr arma::uword kFirstSwingStep = 640;
constexpr arma::uword kSwingStrides = 8;
const double kAngularFrequency = 2.0 * arma::datum::pi * testing::kWriterSampleRate / double(kSwingStride);  // rad/s

// Forearm hanging: sensor x down, y backwards (-earth x), z along earth y,
// the lateral axis the arm swings about.
arma::rowvec Hanging() { return testing::AxisAngle(arma::vec{-1.0, 1.0, 1.0}, 2.0 * arma::datum::pi / 3.0); }

// Swing phi = A sin(w t) about earth y, after a sideways swing chi =
// B cos(w t) about earth x: R = Ry(phi) Rx(chi) R0. The gyroscope is then
// phi' (sin chi, 0, cos chi) + chi' (0, -1, 0), and with B = 0 the gravity
// angle of a right wrist is phi.
testing::RecordingUnit SwingingWrist(const std::string& caseId, const std::string& code, double a, double b,
                                     arma::uword samples = kSwingSamples) {
  arma::mat q(samples, 4), omega(samples, 3);
  for (arma::uword n = 0; n < samples; ++n) {
    const double t = double(n) / testing::kWriterSampleRate;
    const double phi = a * std::sin(kAngularFrequency * t),
                 phiRate = a * kAngularFrequency * std::cos(kAngularFrequency * t);
    const double chi = b * std::cos(kAngularFrequency * t),
                 chiRate = -b * kAngularFrequency * std::sin(kAngularFrequency * t);
    q.row(n) = testing::Compose(testing::AxisAngle(testing::kNorth, phi),
                                testing::Compose(testing::AxisAngle(testing::kEast, chi), Hanging()));
    omega.row(n) = arma::rowvec{phiRate * std::sin(chi), -chiRate, phiRate * std::cos(chi)};
  }
  return testing::MovingUnit(caseId, code, q, omega);
}

// A right wrist hanging still for the first kSwingSamples, then raised by
// 60 degrees about its swing axis in 2 s (a smooth cosine ramp): a worn
// sensor that moves at some time, so the recording is not refused as coming
// from a dead sensor, while the walk before holds exactly no rotation.
constexpr arma::uword kRaiseSamples = 2 * testing::kWriterSampleRate;

testing::RecordingUnit HangingThenRaisedWrist(const std::string& caseId) {
  const arma::uword samples = kSwingSamples + kRaiseSamples;
  const double lift = 60.0 * kRadiansPerDegree;
  const double duration = double(kRaiseSamples) / testing::kWriterSampleRate;
  arma::mat q(samples, 4), omega(samples, 3, arma::fill::zeros);
  for (arma::uword n = 0; n < samples; ++n) {
    double phi = 0.0, phiRate = 0.0;
    if (n >= kSwingSamples) {
      const double t = double(n - kSwingSamples) / testing::kWriterSampleRate;
      phi = 0.5 * lift * (1.0 - std::cos(arma::datum::pi * t / duration));
      phiRate = 0.5 * lift * arma::datum::pi / duration * std::sin(arma::datum::pi * t / duration);
    }
    q.row(n) = testing::Compose(testing::AxisAngle(testing::kNorth, phi), Hanging());
    omega(n, 2) = phiRate;
  }
  return testing::MovingUnit(caseId, "RIGHT_WRIST", q, omega);
}

arma::umat SwingStrides() { return testing::RegularStrides(kFirstSwingStep, kSwingStride, kSwingStrides); }

const Metric* WristMetric(const GaitRangeOfMotion& analyser, int code) {
  return testing::FindMetric(analyser.metrics, code, Metric::Location(testing::kWristsMetricLocation));
}

void ExpectColumn(const Metric* metric, arma::uword column, double expected, double tolerance) {
  ASSERT_NE(metric, nullptr);
  ASSERT_EQ(metric->values.n_rows, kSwingStrides);
  ASSERT_EQ(metric->values.n_cols, 2u);
  testing::ExpectNear(arma::vec(metric->values.col(column)), arma::vec(kSwingStrides, arma::fill::value(expected)),
                      tolerance);
}

TEST(GaitRangeOfMotionArmSwing, PlanarSwingOfBothWrists) {
  const double left = 15.0 * kRadiansPerDegree, right = 25.0 * kRadiansPerDegree;
  auto run = testing::OpenUnits(
      {SwingingWrist("SI-000005", "LEFT_WRIST", left, 0.0), SwingingWrist("SI-000006", "RIGHT_WRIST", right, 0.0)},
      kSwingSamples);
  GaitRangeOfMotion analyser(*run->monitorSet);
  const arma::vec ed = run->monitorSet->GetEpochDays();
  const arma::umat strides = SwingStrides();
  analyser.validStridePairEpochDays = testing::EventsOnSamples(ed, strides);
  testing::LogCapture log(2);
  analyser.Analyze();
  ASSERT_EQ(analyser.metrics.size(), 4u);
  EXPECT_FALSE(log.Contains("Arm swing maximum from orientation and gyros differ"));
  const double amplitudes[] = {left, right};
  for (arma::uword column = 0; column < 2; ++column) {
    SCOPED_TRACE(column);
    const double a = amplitudes[column];
    // Range 2A; peak rate A w; mean rate of |A w cos| is 2 A w / pi.
    ExpectColumn(WristMetric(analyser, 263), column, 2.0 * a / kRadiansPerDegree, 1.0);
    const double peak = a * kAngularFrequency / kRadiansPerDegree;
    ExpectColumn(WristMetric(analyser, 261), column, peak, 0.03 * peak);
    ExpectColumn(WristMetric(analyser, 262), column, 2.0 * peak / arma::datum::pi, 0.03 * peak);
    const Metric* planarity = WristMetric(analyser, 264);
    ASSERT_NE(planarity, nullptr);
    EXPECT_GT(arma::min(planarity->values.col(column)), 99.0);
  }
  // The left wrist is dated by the right strides, the right wrist by the left.
  const Metric* range = WristMetric(analyser, 263);
  for (arma::uword i = 0; i < kSwingStrides; ++i) {
    EXPECT_EQ(range->epochDays(i, 0), ed(strides(i, 1)));
    EXPECT_EQ(range->epochDays(i, 1), ed(strides(i, 0)));
    EXPECT_NEAR(range->times(i, 0), (ed(strides(i, 1)) - ed(0)) * kSecondsPerDay, 1e-6);
  }
  EXPECT_TRUE(arma::all(arma::vectorise(range->validityFlags) == 0));
  ASSERT_FALSE(range->path.empty());
  const H5::H5File details = testing::ReadBack(run->details);
  for (const std::string name : {"principalAngle", "gravityAngle", "velocityAmplitude", "velocityAmplitudeRaw",
                                 "gyroscopesRaw", "gyroscopesFiltered"}) {
    EXPECT_TRUE(details.nameExists("/Algorithms/Gait Range Of Motion/Left Wrist/" + name)) << name;
    EXPECT_TRUE(details.nameExists("/Algorithms/Gait Range Of Motion/Right Wrist/" + name)) << name;
  }
  // The right wrist's gravity angle is the swing itself.
  const std::vector<double> gravityAngle =
      testing::DataSetDoubles(details, "/Algorithms/Gait Range Of Motion/Right Wrist/gravityAngle");
  ASSERT_EQ(gravityAngle.size(), kSwingSamples);
  EXPECT_TRUE(std::isnan(gravityAngle[kFirstSwingStep - 1]));
  EXPECT_NEAR(gravityAngle[kFirstSwingStep + kSwingStride / 4], right, 1e-9);
}

// The rates across the forearm are turned back by the integrated rate along
// it, and a swing with a sideways part turns the forearm about itself (by
// about pi A B per stride), so the planarity is 100 A^2 / (A^2 + B^2) only to
// first order: it depends on the phase at which the stride starts. Reference
// values from arm_swing_planarity_reference.py.
TEST(GaitRangeOfMotionArmSwing, OutOfPlaneSwingLowersThePlanarityByTheStartPhase) {
  const double a = 20.0 * kRadiansPerDegree, b = 10.0 * kRadiansPerDegree;
  const struct {
    arma::uword offset;  // samples from the swing's zero to the stride's start
    double planarity;
  } cases[] = {{0, 79.0744}, {16, 80.1127}, {32, 81.1431}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offset);
    auto run = testing::OpenUnits(
        {SwingingWrist("SI-000005", "LEFT_WRIST", a, b), SwingingWrist("SI-000006", "RIGHT_WRIST", a, b)},
        kSwingSamples, false);
    GaitRangeOfMotion analyser(*run->monitorSet);
    analyser.validStridePairEpochDays =
        testing::EventsOnSamples(run->monitorSet->GetEpochDays(),
                                 testing::RegularStrides(kFirstSwingStep + c.offset, kSwingStride, kSwingStrides));
    analyser.Analyze();
    ASSERT_EQ(analyser.metrics.size(), 4u);
    // Both wrists' strides start half a period apart: the same phase for a
    // planarity, which repeats every half period.
    for (arma::uword column = 0; column < 2; ++column) {
      SCOPED_TRACE(column);
      ExpectColumn(WristMetric(analyser, 264), column, c.planarity, 0.05);
    }
  }
}

// A right wrist whose gyroscope lags its orientation by a quarter period:
// the two swing angles peak 32 samples apart, more than 0.1 s, once per
// stride; the left wrist's agree.
TEST(GaitRangeOfMotionArmSwing, PeaksOfTheTwoSwingAnglesFarApartAreReported) {
  testing::RecordingUnit lagging = SwingingWrist("SI-000006", "RIGHT_WRIST", 20.0 * kRadiansPerDegree, 0.0);
  lagging.gyroscope = arma::shift(lagging.gyroscope, int(kSwingStride / 4));
  auto run = testing::OpenUnits({SwingingWrist("SI-000005", "LEFT_WRIST", 20.0 * kRadiansPerDegree, 0.0), lagging},
                                kSwingSamples);
  GaitRangeOfMotion analyser(*run->monitorSet);
  analyser.validStridePairEpochDays = testing::EventsOnSamples(run->monitorSet->GetEpochDays(), SwingStrides());
  testing::LogCapture log(2);
  analyser.Analyze();
  EXPECT_EQ(log.Count("Arm swing maximum from orientation and gyros differ by more than 0.1 s"), int(kSwingStrides));
  ASSERT_EQ(analyser.metrics.size(), 4u);
}

TEST(GaitRangeOfMotionArmSwing, StillWristGivesInvalidPlanarityAndOneWristGivesNothing) {
  {
    SCOPED_TRACE("one wrist still");
    // The walk is the recording's first kSwingSamples; the right wrist is
    // raised only after it, and the filters see the walk alone, so its rates
    // there are exactly zero and its planarity 0 / 0.
    auto run = testing::OpenUnits(
        {SwingingWrist("SI-000005", "LEFT_WRIST", 20.0 * kRadiansPerDegree, 0.0, kSwingSamples + kRaiseSamples),
         HangingThenRaisedWrist("SI-000006")},
        kSwingSamples + kRaiseSamples);
    run->monitorSet->SetSegmentEpochDayEnd(run->monitorSet->GetEpochDays()(kSwingSamples - 1));
    ASSERT_EQ(run->monitorSet->GetNoSamples(), kSwingSamples);
    GaitRangeOfMotion analyser(*run->monitorSet);
    analyser.validStridePairEpochDays = testing::EventsOnSamples(run->monitorSet->GetEpochDays(), SwingStrides());
    analyser.Analyze();
    ASSERT_EQ(analyser.metrics.size(), 4u);
    const Metric* planarity = WristMetric(analyser, 264);
    EXPECT_TRUE(planarity->values.col(1).has_nan());
    EXPECT_TRUE(arma::all(planarity->validityFlags.col(1) == 1));
    EXPECT_TRUE(arma::all(planarity->validityFlags.col(0) == 0));
    const Metric* peakRate = WristMetric(analyser, 261);
    ExpectColumn(peakRate, 1, 0.0, 1e-12);
    EXPECT_TRUE(arma::all(arma::vectorise(peakRate->validityFlags) == 0));
    ASSERT_FALSE(peakRate->path.empty());
    const std::vector<double> written =
        testing::DataSetDoubles(testing::ReadBack(run->output), peakRate->path + "/values");
    EXPECT_EQ(written.size(), 2 * kSwingStrides);
    for (const double value : written) {
      EXPECT_FALSE(std::isnan(value));
    }
  }
  {
    SCOPED_TRACE("right wrist only");
    auto run =
        testing::OpenUnits({SwingingWrist("SI-000006", "RIGHT_WRIST", 20.0 * kRadiansPerDegree, 0.0)}, kSwingSamples);
    GaitRangeOfMotion analyser(*run->monitorSet);
    analyser.validStridePairEpochDays = testing::EventsOnSamples(run->monitorSet->GetEpochDays(), SwingStrides());
    testing::LogCapture log(2);
    analyser.Analyze();
    EXPECT_TRUE(analyser.metrics.empty());
    EXPECT_FALSE(log.Contains("CalculateArmMetrics"));
  }
}

}  // namespace
}  // namespace qumo

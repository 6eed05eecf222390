#include <H5Cpp.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "ankle_gait/gait_range_of_motion.h"
#include "foundation/units.h"
#include "numeric/kernel_filter.h"
#include "recording/monitor_set.h"
#include "support/expect_near.h"
#include "support/hdf_read_back.h"
#include "support/log_capture.h"
#include "trunk_and_wrist_units.h"

namespace qumo {
namespace {

constexpr std::size_t kTrunkSamples = 12 * testing::kWriterSampleRate;
// Strides of 64 samples, one period of every tilt, starting on a period.
constexpr arma::uword kTiltStride = 64;
constexpr arma::uword kFirstTiltStep = 256;
constexpr arma::uword kTiltStrides = 10;

// Sensor x down the body, y along earth y, z along earth x.
arma::rowvec Mounting() { return testing::AxisAngle(testing::kNorth, arma::datum::pi / 2.0); }

arma::vec Tilt(double offset, double amplitude) {
  const arma::vec n = arma::regspace(0.0, double(kTrunkSamples) - 1.0);
  return offset + amplitude * arma::sin(2.0 * arma::datum::pi * n / double(kTiltStride));
}

// Rolled by alpha about earth x: the vertical in the sensor frame is
// (-cos alpha, sin alpha, 0), so the coronal angle is alpha. The gyroscope
// turns at `headingRate` about the earth's vertical only.
testing::RecordingUnit RollingUnit(const std::string& caseId, const std::string& code, const arma::vec& alpha,
                                   double headingRate) {
  arma::mat q(kTrunkSamples, 4), omega(kTrunkSamples, 3);
  for (arma::uword n = 0; n < kTrunkSamples; ++n) {
    q.row(n) = testing::Compose(testing::AxisAngle(testing::kEast, alpha(n)), Mounting());
    omega.row(n) = headingRate * arma::rowvec{-std::cos(alpha(n)), std::sin(alpha(n)), 0.0};
  }
  return testing::MovingUnit(caseId, code, q, omega);
}

// Pitched by beta about earth y: the vertical in the sensor frame is
// (-cos beta, 0, -sin beta), so the sagittal angle is -beta.
testing::RecordingUnit PitchingUnit(const std::string& caseId, const std::string& code, const arma::vec& beta,
                                    double headingRate) {
  arma::mat q(kTrunkSamples, 4), omega(kTrunkSamples, 3);
  for (arma::uword n = 0; n < kTrunkSamples; ++n) {
    q.row(n) = testing::Compose(testing::AxisAngle(testing::kNorth, beta(n)), Mounting());
    omega.row(n) = headingRate * arma::rowvec{-std::cos(beta(n)), 0.0, -std::sin(beta(n))};
  }
  return testing::MovingUnit(caseId, code, q, omega);
}

arma::umat TiltStrides() { return testing::RegularStrides(kFirstTiltStep, kTiltStride, kTiltStrides); }

const Metric* TrunkMetric(const GaitRangeOfMotion& analyser, int code, monitors::Location location) {
  return testing::FindMetric(analyser.metrics, code, GetMetricLocation(location));
}

arma::mat Filled(double value) { return arma::mat(kTiltStrides, 1, arma::fill::value(value)); }

// The heading grows by rate / fs per sample (fs the recording's effective
// rate) and its trend is the mean of rows
// 16 and 48 of the 65-sample stride, so over rows 0 to 63 the transverse
// angle runs from -32 to 31 samples' worth of rate.
void ExpectTransverse(const GaitRangeOfMotion& analyser, monitors::Location location, double rate) {
  const double fs = analyser.monitorSet.effectiveSampleRate;
  const double first = -32.0 * rate / fs / kRadiansPerDegree, last = 31.0 * rate / fs / kRadiansPerDegree;
  testing::ExpectNear(TrunkMetric(analyser, 258, location)->values, Filled(std::min(first, last)), 1e-9);
  testing::ExpectNear(TrunkMetric(analyser, 259, location)->values, Filled(std::max(first, last)), 1e-9);
  testing::ExpectNear(TrunkMetric(analyser, 260, location)->values, Filled(std::abs(last - first)), 1e-9);
}

TEST(GaitRangeOfMotionTrunk, TiltsAndTurnsPerStrideInClosedForm) {
  const double roll = 3.0 * kRadiansPerDegree, rollOffset = 2.0 * kRadiansPerDegree;
  const double pitch = 4.0 * kRadiansPerDegree, pitchOffset = -1.5 * kRadiansPerDegree;
  const double lumbarRate = 0.2, sternumRate = -0.1;
  auto run = testing::OpenUnits({RollingUnit("SI-000003", "LUMBAR", Tilt(rollOffset, roll), lumbarRate),
                                 PitchingUnit("SI-000004", "STERNUM", Tilt(pitchOffset, pitch), sternumRate)},
                                kTrunkSamples);
  GaitRangeOfMotion analyser(*run->monitorSet);
  const arma::vec ed = run->monitorSet->GetEpochDays();
  const arma::umat strides = TiltStrides();
  analyser.validStridePairEpochDays = testing::EventsOnSamples(ed, strides);
  testing::LogCapture log(2);
  analyser.Analyze();
  EXPECT_FALSE(log.Contains("Mean gravity vector"));
  EXPECT_FALSE(log.Contains("Forehead"));
  ASSERT_EQ(analyser.metrics.size(), 22u);
  for (arma::uword m = 0; m < 11; ++m) {
    EXPECT_EQ(int(analyser.metrics[m].code), int(250 + m));
    EXPECT_EQ(analyser.metrics[m].location, GetMetricLocation(monitors::LumbarSpine));
    EXPECT_EQ(analyser.metrics[11 + m].location, GetMetricLocation(monitors::Sternum));
  }

  const double r = roll / kRadiansPerDegree, ro = rollOffset / kRadiansPerDegree;
  const double p = pitch / kRadiansPerDegree, po = pitchOffset / kRadiansPerDegree;
  const monitors::Location lumbar = monitors::LumbarSpine, sternum = monitors::Sternum;
  struct Expected {
    int code;
    monitors::Location location;
    double value;
  };
  for (const Expected& e :
       {Expected{250, lumbar, ro - r}, Expected{251, lumbar, ro + r}, Expected{252, lumbar, ro},
        Expected{253, lumbar, 2 * r}, Expected{254, lumbar, 0.0}, Expected{255, lumbar, 0.0},
        Expected{256, lumbar, 0.0}, Expected{257, lumbar, 0.0}, Expected{250, sternum, 0.0},
        Expected{253, sternum, 0.0}, Expected{254, sternum, -po - p}, Expected{255, sternum, -po + p},
        Expected{256, sternum, -po}, Expected{257, sternum, 2 * p}}) {
    SCOPED_TRACE(std::to_string(e.code) + " at " + std::to_string(int(e.location)));
    const Metric* metric = TrunkMetric(analyser, e.code, e.location);
    ASSERT_NE(metric, nullptr);
    testing::ExpectNear(metric->values, Filled(e.value), 1e-9);
    EXPECT_TRUE(arma::all(arma::vectorise(metric->validityFlags) == 0));
  }
  ExpectTransverse(analyser, lumbar, lumbarRate);
  ExpectTransverse(analyser, sternum, sternumRate);

  // Each stride is dated by its first sample.
  arma::vec first(kTiltStrides);
  for (arma::uword i = 0; i < kTiltStrides; ++i) {
    first(i) = ed(strides(i, 0));
  }
  const Metric* coronalRange = TrunkMetric(analyser, 253, lumbar);
  testing::ExpectNear(coronalRange->epochDays, arma::mat(first), 1e-12);
  testing::ExpectNear(coronalRange->times, arma::mat((first - ed(0)) * kSecondsPerDay), 1e-6);
  ASSERT_FALSE(coronalRange->path.empty());
  const H5::H5File output = testing::ReadBack(run->output);
  testing::ExpectNear(arma::vec(testing::DataSetDoubles(output, coronalRange->path + "/epochDays")), first, 1e-12);

  const H5::H5File details = testing::ReadBack(run->details);
  const std::string folder = "/Algorithms/Gait Range Of Motion/Lumbar Spine/";
  for (const std::string name : {"gravity", "coronalAngles", "sagittalAngles", "headingRotationRate",
                                 "headingRotationRateTrend", "transverseAngles"}) {
    EXPECT_TRUE(details.nameExists(folder + name)) << name;
  }
  const std::vector<double> transverse = testing::DataSetDoubles(details, folder + "transverseAngles");
  ASSERT_EQ(transverse.size(), kTrunkSamples);
  EXPECT_TRUE(std::isnan(transverse[kFirstTiltStep - 1]));
  EXPECT_FALSE(std::isnan(transverse[kFirstTiltStep]));
  EXPECT_TRUE(std::isnan(transverse[strides(kTiltStrides - 1, 2) + 1]));
  EXPECT_TRUE(details.nameExists("/Metrics/Gait Range Of Motion/Lumbar Spine"));
  EXPECT_TRUE(details.nameExists("/Metrics/Gait Range Of Motion/Sternum"));
}

TEST(GaitRangeOfMotionTrunk, UpsideDownSensorWarnsAndWithoutDetailsAllMetricsAreMade) {
  // The normal mounting turned by 180 degrees about the sensor's y axis.
  testing::RecordingUnit upsideDown = RollingUnit("SI-000003", "LUMBAR", Tilt(0.0, 3.0 * kRadiansPerDegree), 0.2);
  const arma::rowvec turn = testing::AxisAngle(testing::kNorth, arma::datum::pi);
  for (arma::uword n = 0; n < kTrunkSamples; ++n) {
    upsideDown.orientation.row(n) = testing::Compose(upsideDown.orientation.row(n), turn);
  }
  upsideDown.gyroscope.col(0) *= -1.0;
  upsideDown.gyroscope.col(2) *= -1.0;
  auto run = testing::OpenUnits({upsideDown}, kTrunkSamples, false);
  GaitRangeOfMotion analyser(*run->monitorSet);
  analyser.validStridePairEpochDays = testing::EventsOnSamples(run->monitorSet->GetEpochDays(), TiltStrides());
  testing::LogCapture log(4);
  analyser.Analyze();
  EXPECT_EQ(log.Count("Mean gravity vector of Lumbar Spine monitor ["), 1);
  EXPECT_TRUE(
      log.Contains("] is far from expected value of [-1,0,0]. Sensor might be placed in wrong orientation or "
                   "the wrong location."));
  EXPECT_TRUE(log.Contains("called with no details file"));
  ASSERT_EQ(analyser.metrics.size(), 11u);
  // The coronal angle keeps its size; the heading rate its value.
  testing::ExpectNear(TrunkMetric(analyser, 253, monitors::LumbarSpine)->values, Filled(6.0), 1e-9);
  ExpectTransverse(analyser, monitors::LumbarSpine, 0.2);
}

// Turning to and fro about the vertical: heading psi = A sin(w n), so the
// vertical in the sensor frame stays (-1, 0, 0) and the gyroscope reads
// (-psi', 0, 0).
testing::RecordingUnit YawingUnit(std::size_t samples) {
  const double a = 0.3, w = 2.0 * arma::datum::pi / double(kTiltStride);
  const double fs = testing::kWriterSampleRate;
  arma::mat q(samples, 4), omega(samples, 3, arma::fill::zeros);
  for (arma::uword n = 0; n < samples; ++n) {
    q.row(n) = testing::Compose(testing::AxisAngle(arma::vec{0.0, 0.0, 1.0}, a * std::sin(w * double(n))), Mounting());
    omega(n, 0) = -a * w * fs * std::cos(w * double(n));
  }
  return testing::MovingUnit("SI-000003", "LUMBAR", q, omega);
}

// The heading rate's trend in the details file is the kernel low-pass when
// the segment is longer than the kernel, its mean on every sample otherwise.
TEST(GaitRangeOfMotionTrunk, HeadingRateTrendForDisplayFallsBackToTheMeanOnShortSegments) {
  const auto kernelSamples = static_cast<std::size_t>(
      std::llround(GetKernelFilterDuration(testing::kWriterSampleRate, 0.5) * testing::kWriterSampleRate));
  ASSERT_GT(kernelSamples, 4 * kTiltStride);
  const std::string path = "/Algorithms/Gait Range Of Motion/Lumbar Spine/";
  for (const std::size_t samples : {kernelSamples, 2 * kernelSamples}) {
    SCOPED_TRACE(samples);
    auto run = testing::OpenUnits({YawingUnit(samples)}, samples);
    GaitRangeOfMotion analyser(*run->monitorSet);
    analyser.validStridePairEpochDays =
        testing::EventsOnSamples(run->monitorSet->GetEpochDays(), testing::RegularStrides(kTiltStride, kTiltStride, 2));
    analyser.Analyze();
    ASSERT_EQ(analyser.metrics.size(), 11u);
    const H5::H5File details = testing::ReadBack(run->details);
    const arma::vec rate(testing::DataSetDoubles(details, path + "headingRotationRate"));
    const arma::vec trend(testing::DataSetDoubles(details, path + "headingRotationRateTrend"));
    ASSERT_EQ(trend.n_elem, samples);
    // Against the rate as read back from the details file, which agrees
    // with the analyser's own to about 1e-6 here.
    if (samples == kernelSamples) {
      testing::ExpectNear(trend, arma::vec(samples, arma::fill::value(arma::mean(rate))), 1e-6);
    } else {
      testing::ExpectNear(trend, FilterKernel(rate, testing::kWriterSampleRate, 0.5), 1e-6);
      EXPECT_GT(trend.max() - trend.min(), 1e-3);
    }
  }
}

}  // namespace
}  // namespace qumo

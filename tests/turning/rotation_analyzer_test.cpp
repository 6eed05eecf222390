// The rotation-test analyser on hand-built recordings: the choice of the
// first location, the sign and smoothing of the rate, the threshold, the
// refusal of a constant gyroscope, the metrics from known extrema, and a
// second location analysed like a fresh one.
#include "turning/rotation_analyzer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/message.h"
#include "foundation/units.h"
#include "hdf/hdf_file.h"
#include "recording/monitor_set.h"
#include "support/allocation_failure.h"
#include "support/expect_near.h"
#include "support/gait_recording.h"
#include "support/hdf_read_back.h"
#include "support/log_capture.h"
#include "support/monitor_set_fixture.h"
#include "support/sensor_noise.h"
#include "support/thrown_message.h"

namespace qumo {
namespace {

// The generated signals are sampled at this rate, and the units built from them must have the same
// one; the single test that wants another rate passes it explicitly.
constexpr double kRotationFs = 128.0;

// A unit at `label` whose gyroscope is exactly `gyroscope` (N x 3); the
// other signals are those of a still sensor, its accelerometer with a worn
// sensor's noise seeded by the id's last digit (one reading throughout is a
// dead sensor's).
testing::RecordingUnit GyroscopeUnit(const std::string& caseId, const std::string& label, const arma::mat& gyroscope) {
  // The still signals get as many rows as the gyroscope, so all signals of the unit have the same
  // length.
  testing::RecordingUnit unit = testing::StillUnit(caseId, label, gyroscope.n_rows);
  testing::SensorErrors accelerometerNoise;
  accelerometerNoise.accelerometerNoise = testing::kAccelerometerNoise;
  // The seed is the character code of the digit, 49 for '1' and 50 for '2', so units with
  // different last digits get different noise. The id must not be empty.
  testing::AddSensorNoise(unit, static_cast<std::uint64_t>(caseId.back()), accelerometerNoise);
  // Set after the noise is added, so the gyroscope stays exact and the tests can compare against
  // it to 1e-9.
  unit.gyroscope = gyroscope;
  return unit;
}

// A rotation about sensor x: rate(t) = scale * sin(2 pi f t) rad/s.
arma::mat SineAboutX(double seconds, double frequency, double scale) {
  // The last sample is one step before the end: 10 s give 1280 samples, at times 0 to 1279/128 s.
  const arma::vec t = arma::regspace<arma::vec>(0, seconds * kRotationFs - 1) / kRotationFs;
  arma::mat gyroscope(t.n_elem, 3, arma::fill::zeros);
  gyroscope.col(0) = scale * arma::sin(2.0 * kPi * frequency * t);
  return gyroscope;
}

std::unique_ptr<testing::GaitRun> OpenUnits(const std::vector<testing::RecordingUnit>& units, bool files = true) {
  testing::Recording recording;
  recording.units = units;
  return testing::OpenGaitRun(recording, files);
}

TEST(RotationAnalyzer, TheFirstWristOrHandInTheFixedOrderIsChecked) {
  // The right hand comes first in the recording, yet the left wrist must be chosen: the analyser's
  // own order decides, not the order of the units.
  const auto run = OpenUnits(
      {testing::StillUnit("SI-000001", "Right Hand", 256), testing::StillUnit("SI-000002", "Left Wrist", 256)});
  RotationAnalyzer analyzer(*run->monitorSet);
  EXPECT_EQ(analyzer.location, monitors::LeftWrist);
  EXPECT_FALSE(analyzer.noWristOrHandSensor);
  EXPECT_EQ(analyzer.detailsPrefix, "/Algorithms/Rotation Analysis");
}

TEST(RotationAnalyzer, WithoutWristOrHandNothingIsCheckedAndTheTestSignalRepeats) {
  const auto run = OpenUnits({testing::StillUnit("SI-000001", "Left Foot", 300)});
  RotationAnalyzer analyzer(*run->monitorSet);
  EXPECT_TRUE(analyzer.noWristOrHandSensor);
  EXPECT_EQ(analyzer.location, monitors::Unknown);
  const arma::mat signal = analyzer.GetRotationalVelocity();
  // The recording has 300 samples but the test signal 1920, which is 15 s at 128 Hz: its length
  // doesn't follow the recording.
  EXPECT_EQ(signal.n_rows, 1920u);
  EXPECT_EQ(signal.n_cols, 3u);
  // The tolerance of zero demands that a second call repeats the first bit for bit.
  testing::ExpectNear(analyzer.GetRotationalVelocity(), signal, 0.0);
  // A 5 Hz rotation of amplitude pi^2/36 rad/s about one axis.
  const arma::vec norms = arma::sqrt(arma::sum(arma::square(signal), 1));
  // The norm over the three columns gives the rate whatever the axis is. The peak of about 0.274
  // rad/s is 2 pi * 5 Hz times an angle of pi/360, half a degree.
  EXPECT_NEAR(norms.max(), kPi * kPi / 36.0, 1e-3);
  // A foot named by the test is analysed on the same analyser.
  analyzer.SetLocation(monitors::LeftFoot);
  // Naming a location by hand doesn't clear the flag, and the signal is still the generated one
  // with its 1920 rows.
  EXPECT_TRUE(analyzer.noWristOrHandSensor);
  EXPECT_EQ(analyzer.GetRotationalVelocity().n_rows, 1920u);
}

TEST(RotationAnalyzer, AMissingOrWronglySampledWristEndsConstruction) {
  testing::RecordingUnit slow = testing::StillUnit("SI-000001", "Left Wrist", 300, 100);
  const auto run = OpenUnits({slow});
  // The analyser is constructed inside the lambda because the constructor itself throws: a wrist
  // at 100 Hz is refused before any analysis is asked for.
  EXPECT_EQ(testing::ThrownMessage([&] { RotationAnalyzer analyzer(*run->monitorSet); }).code, INVALID_SAMPLE_RATE);
}

TEST(RotationAnalyzer, TheRateIsSignedSoThatTheAngleGrowsOnAverage) {
  // -sin: the angle (1 - cos) would be negative throughout.
  const arma::mat gyroscope = SineAboutX(10.0, 1.0, -2.0);
  const auto run = OpenUnits({GyroscopeUnit("SI-000001", "Left Wrist", gyroscope)});
  RotationAnalyzer analyzer(*run->monitorSet);
  analyzer.PerformRotationAnalysis();
  // The rate must come out as +2 sin(2 pi t). Its integral (1 - cos(2 pi t)) / pi averages 1/pi,
  // about 0.318 rad, where the recorded sign would give the same below zero.
  testing::ExpectNear(analyzer.rotationRate, arma::vec(-gyroscope.col(0)), 1e-9);
  EXPECT_GE(arma::mean(analyzer.rotation), 0.0);
  EXPECT_NEAR(std::abs(analyzer.rotationAxis(0)), 1.0, 1e-12);
  EXPECT_GT(analyzer.rotationAxis(0) * -1.0, 0.0);  // the axis turned with the rate
  // The angle is the plain running sum of the rate over the sampling rate, so its first element is
  // rotationRate(0) / 128 and not a separate zero.
  testing::ExpectNear(analyzer.rotation, arma::vec(arma::cumsum(analyzer.rotationRate) / kRotationFs), 1e-12);
}

// Memory exhaustion anywhere in the analysis, the principal axis's
// decomposition included, leaves it as std::bad_alloc, never as a coded
// message.
TEST(RotationAnalyzer, MemoryExhaustionLeavesTheAnalysisAsStdBadAlloc) {
  const auto run = OpenUnits({GyroscopeUnit("SI-000001", "Left Wrist", SineAboutX(4.0, 1.0, 2.0))}, false);
  // The analyser is built inside the function, so the allocations of its constructor are tried too
  // and each run starts from a fresh one. The recording is opened outside and isn't part of what
  // is tried.
  const std::function<void()> analyse = [&] {
    RotationAnalyzer analyzer(*run->monitorSet);
    analyzer.PerformRotationAnalysis();
  };
  // An empty list means that no failed allocation ended in anything but std::bad_alloc.
  EXPECT_EQ(testing::FailuresNotLetThrough(analyse, testing::EveryAllocationOf(analyse)), std::vector<std::uint64_t>{});
}

struct SmoothingCase {
  const char* name;
  double frequency;  // Hz
  double scale;      // rad/s
  double cutoff;     // expected last cutoff, Hz
  // True when the spread left after smoothing is still above the target of 0.7, so the search
  // ended by running out of passes.
  bool reductionAboveTarget;
  // True when half the smoothed spread lies below 15 degrees per second, about 0.262 rad/s, which
  // then becomes the threshold.
  bool thresholdAtFloor;
};

TEST(RotationAnalyzer, SmoothingSearchAndThreshold) {
  const std::vector<SmoothingCase> cases = {
      // Nothing below 1 Hz removes a 0.2 Hz rotation: all 45 passes run.
      {"slow clean rotation", 0.2, 3.0, 1.0, true, false},
      {"slow small rotation: the threshold floor", 0.2, 0.3, 1.0, true, true},
  };
  for (const SmoothingCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto run = OpenUnits({GyroscopeUnit("SI-000001", "Left Wrist", SineAboutX(40.0, c.frequency, c.scale))});
    RotationAnalyzer analyzer(*run->monitorSet);
    analyzer.PerformRotationAnalysis();
    run->details->flush(H5F_SCOPE_GLOBAL);
    const std::string signals = "/Algorithms/Rotation/Left Wrist/Signals";
    EXPECT_NEAR(testing::AttributeDouble(*run->details, signals, "smoothingCutoffFrequency"), c.cutoff, 1e-12);
    EXPECT_EQ(testing::AttributeDouble(*run->details, signals, "smoothedSignalReduction") > 0.7,
              c.reductionAboveTarget);
    const double spread = arma::stddev(analyzer.rotationRateSmoothed);
    // A sine's spread is its scale over sqrt(2). Scale 3.0 gives 2.12 and half of it, 1.06 rad/s,
    // is above the floor; scale 0.3 gives 0.21 and half of it, 0.11 rad/s, is below, so the floor
    // of 0.262 rad/s applies.
    EXPECT_EQ(analyzer.rotationRateThreshold, c.thresholdAtFloor ? 15.0 * kRadiansPerDegree : 0.5 * spread);
    EXPECT_EQ(testing::AttributeDouble(*run->details, signals, "rotationRateThreshold"),
              analyzer.rotationRateThreshold);
  }
}

TEST(RotationAnalyzer, TheSearchStopsWhenTheFastPartIsGone) {
  // A slow and a fast rotation: the search goes on until the 6 Hz part is
  // filtered out, which leaves sqrt(0.5 / 1.22) of the spread.
  const arma::vec t = arma::regspace<arma::vec>(0, 2559) / kRotationFs;
  arma::mat gyroscope(t.n_elem, 3, arma::fill::zeros);
  gyroscope.col(0) = arma::sin(2.0 * kPi * 0.5 * t) + 1.2 * arma::sin(2.0 * kPi * 6.0 * t);
  const auto run = OpenUnits({GyroscopeUnit("SI-000001", "Left Wrist", gyroscope)});
  RotationAnalyzer analyzer(*run->monitorSet);
  analyzer.PerformRotationAnalysis();
  run->details->flush(H5F_SCOPE_GLOBAL);
  const double raw = arma::stddev(analyzer.rotationRate);
  const double smoothed = arma::stddev(analyzer.rotationRateSmoothed);
  // The expected ratio sqrt(0.5 / 1.22) is 0.64. The upper limit of 0.7 is the target of the
  // search, and the lower one of 0.6 shows that the slow part was left in.
  EXPECT_LE(smoothed, 0.7 * raw);
  EXPECT_GT(smoothed, 0.6 * raw);
  // This signal is smoothed less: without its 6 Hz part it would also be near 0.64 of the raw
  // spread, so more than 0.85 shows that it keeps most of that part.
  EXPECT_GT(arma::stddev(analyzer.rotationRateNudgable), 0.85 * raw);
  const double cutoff =
      testing::AttributeDouble(*run->details, "/Algorithms/Rotation/Left Wrist/Signals", "smoothingCutoffFrequency");
  // A cutoff of 1 Hz is where the search ends after all its passes, so a higher one proves that it
  // stopped on reaching the target.
  EXPECT_GT(cutoff, 1.0);
  EXPECT_LT(cutoff, 12.0);
  // Half the smoothed spread is about 0.35 rad/s here, above the floor, so the threshold follows
  // the spread.
  EXPECT_EQ(analyzer.rotationRateThreshold, 0.5 * smoothed);
}

TEST(RotationAnalyzer, AConstantGyroscopeFailsTheLengthCheckAndWritesNoSignal) {
  const auto run = OpenUnits({testing::StillUnit("SI-000001", "Left Wrist", 512)});
  RotationAnalyzer analyzer(*run->monitorSet);
  const Message thrown = testing::ThrownMessage([&] { analyzer.Analyze(); });
  // The text and the origin are compared literally, so rewording the message or changing the
  // signature of PerformRotationAnalysis breaks this test. The origin is that method even though
  // Analyze was called.
  EXPECT_EQ(thrown.code, INVALID_OBJECT);
  EXPECT_EQ(thrown.specificMessage, "Assertion check failed.");
  EXPECT_EQ(thrown.origination, "qumo::RotationAnalyzer::PerformRotationAnalysis(bool secondStage)");
  run->details->flush(H5F_SCOPE_GLOBAL);
  // The failure comes before any signal is written, so not even the group exists in the details
  // file, while the message itself reaches the output file.
  EXPECT_FALSE(hdf::H5LinkExists(run->details, "/Algorithms"));
  EXPECT_TRUE(hdf::H5LinkExists(run->output, "/Messages/INVALID_OBJECT"));
}

TEST(RotationAnalyzer, AConstantEarthAccelerationGivesNoTranslation) {
  testing::RecordingUnit unit = GyroscopeUnit("SI-000001", "Left Wrist", SineAboutX(10.0, 1.0, 2.0));
  // Replaces the noisy accelerometer by one reading in all rows; 1280 rows match the 10 s of
  // gyroscope at 128 Hz.
  unit.accelerometer = arma::repmat(arma::rowvec{0.3, -0.2, 9.806 + 0.1}, 1280, 1);
  const auto run = OpenUnits({unit});
  RotationAnalyzer analyzer(*run->monitorSet);
  // Called directly, without PerformRotationAnalysis: the translation doesn't need the axis or the
  // extrema.
  analyzer.CalculateTranslation();
  ASSERT_EQ(analyzer.translation.n_elem, 1280u);
  EXPECT_LT(analyzer.translation.max(), 1e-9);
}

// The analyser on a still left wrist of 400 samples, with extrema set by hand.
struct HandSetExtrema {
  // The order of the members matters: the analyser and the epoch days are initialised from this
  // run, and the analyser, declared later, is destroyed before the monitor set it was built on.
  std::unique_ptr<testing::GaitRun> run = OpenUnits({testing::StillUnit("SI-000001", "Left Wrist", 400)});
  RotationAnalyzer analyzer{*run->monitorSet};
  arma::vec epochDays = run->monitorSet->GetEpochDays();

  HandSetExtrema() {
    // CalculateMetrics reads these three signals, so they must have one value per sample of the
    // recording even though no analysis has run.
    analyzer.rotation = arma::zeros<arma::vec>(400);
    analyzer.rotationRate = arma::zeros<arma::vec>(400);
    // A ramp of 0.001 per sample, so the mean over a stretch tells exactly which samples went into
    // it.
    analyzer.translation = arma::regspace<arma::vec>(0, 399) / 1000.0;
  }
  // The metrics are stored in the order of their codes, code 2 first. Before CalculateMetrics has
  // filled the vector, at() throws.
  const Metric& Code(int code) const { return analyzer.metrics.at(static_cast<std::size_t>(code - 2)); }
};

TEST(RotationAnalyzer, MetricsFromTwoMaximaAroundOneMinimum) {
  HandSetExtrema set;
  set.analyzer.rotation(100) = 1.0;
  set.analyzer.rotation(228) = 0.5;
  set.analyzer.rotation(160) = -0.25;
  set.analyzer.rotationMaxima = {100, 228};
  set.analyzer.rotationMinima = {160};
  set.analyzer.CalculateMetrics();
  ASSERT_EQ(set.analyzer.metrics.size(), 4u);
  for (int code = 2; code <= 5; ++code) {
    EXPECT_EQ(static_cast<int>(set.Code(code).code), code);
    EXPECT_EQ(set.Code(code).location, Metric::Location(20));
  }
  // The amplitudes are the drop 1.0 + 0.25 = 1.25 and the climb 0.5 + 0.25 = 0.75, turned into
  // degrees.
  testing::ExpectNear(set.Code(2).values, arma::mat(arma::vec{1.25, 0.75} * kDegreesPerRadian), 1e-12);
  // Each time is the middle between the two extrema: samples 100 and 160 give 130/128 s, samples
  // 160 and 228 give 194/128 s.
  testing::ExpectNear(set.Code(2).times, arma::mat(arma::vec{260.0 / 256.0, 388.0 / 256.0}), 1e-12);
  testing::ExpectNear(set.Code(2).epochDays(0), 0.5 * (set.epochDays(100) + set.epochDays(160)), 1e-12);
  // The maxima are 128 samples apart, which is 1 s, at the middle sample 164, or 1.28125 s. The
  // single minimum adds no interval.
  testing::ExpectNear(set.Code(4).values, arma::mat(arma::vec{1.0}), 1e-12);
  testing::ExpectNear(set.Code(4).times, arma::mat(arma::vec{1.28125}), 1e-12);
  // The translation is averaged from one maximum to the next with both end samples included.
  testing::ExpectNear(set.Code(5).values, arma::mat(arma::vec{arma::mean(set.analyzer.translation.subvec(100, 228))}),
                      1e-12);
  EXPECT_TRUE(set.Code(3).values.is_empty());  // no rate maxima
  for (const Metric& metric : set.analyzer.metrics) {
    // Zero means valid, and there must be one flag for each row.
    EXPECT_EQ(arma::accu(metric.validityFlags), 0u);
    EXPECT_EQ(metric.validityFlags.n_rows, metric.values.n_rows);
  }
}

TEST(RotationAnalyzer, TwoRatePeaksGiveRateAmplitudesWithoutAngleExtrema) {
  HandSetExtrema set;
  set.analyzer.rotationRate(50) = 2.0;
  set.analyzer.rotationRate(90) = -1.0;
  set.analyzer.rotationRate(150) = 3.0;
  // Only the peaks are given; the lowest rate between them, -1 at sample 90, is found by the
  // analyser. The amplitudes are 2 + 1 = 3 and 3 + 1 = 4.
  set.analyzer.rateMaxima = {50, 150};
  // One maximum makes no pair, so the amplitudes, intervals and translations below stay empty.
  set.analyzer.rotationMaxima = {50};
  set.analyzer.CalculateMetrics();
  testing::ExpectNear(set.Code(3).values, arma::mat(arma::vec{3.0, 4.0} * kDegreesPerRadian), 1e-12);
  EXPECT_TRUE(set.Code(2).values.is_empty());
  EXPECT_TRUE(set.Code(4).values.is_empty());
  EXPECT_TRUE(set.Code(5).values.is_empty());
}

struct IntervalCase {
  const char* name;
  std::vector<unsigned int> maxima;
  std::vector<double> kept;  // seconds, in time order
};

TEST(RotationAnalyzer, IntervalsOfOneAndAHalfMediansOrMoreAreDropped) {
  const std::vector<IntervalCase> cases = {
      // 100, 110, 90 and 300 samples: median 105, limit 157.5.
      {"one long interval", {0, 100, 210, 300, 600}, {100.0 / 128, 110.0 / 128, 90.0 / 128}},
      // 100, 100, 100, 150: exactly 1.5 times the median goes too.
      {"exactly the limit", {0, 100, 200, 300, 450}, {100.0 / 128, 100.0 / 128, 100.0 / 128}},
      // Two intervals, 100 and 200: the median is their mean, 150.
      {"an even count takes the mean of the middle two", {0, 100, 300}, {100.0 / 128, 200.0 / 128}},
  };
  for (const IntervalCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The recording is made one sample longer than the last maximum's index, so that index is
    // still inside the signals.
    const unsigned int last = c.maxima.back();
    const auto run = OpenUnits({testing::StillUnit("SI-000001", "Left Wrist", last + 1)});
    RotationAnalyzer analyzer(*run->monitorSet);
    analyzer.rotation = arma::zeros<arma::vec>(last + 1);
    analyzer.rotationRate = arma::zeros<arma::vec>(last + 1);
    analyzer.translation = arma::zeros<arma::vec>(last + 1);
    // The minima stay empty, so only the intervals between maxima enter the median.
    analyzer.rotationMaxima = c.maxima;
    analyzer.CalculateMetrics();
    // Index 2 holds code 4, the intervals. In the last case the limit is 1.5 * 150 = 225 samples,
    // so both stay; a median taken as the lower value, 100, would give a limit of 150 and drop the
    // 200.
    testing::ExpectNear(analyzer.metrics.at(2).values, arma::mat(arma::vec(c.kept)), 1e-12);
  }
}

TEST(RotationAnalyzer, MaximaAndMinimaIntervalsAreMergedInTimeOrder) {
  const auto run = OpenUnits({testing::StillUnit("SI-000001", "Left Wrist", 400)});
  RotationAnalyzer analyzer(*run->monitorSet);
  analyzer.rotation = arma::zeros<arma::vec>(400);
  analyzer.rotationRate = arma::zeros<arma::vec>(400);
  analyzer.translation = arma::zeros<arma::vec>(400);
  // The maxima give intervals centred on samples 164 and 292, the minima on 100 and 228, so
  // joining the two lists without sorting would leave the times out of order.
  analyzer.rotationMaxima = {100, 228, 356};
  analyzer.rotationMinima = {36, 164, 292};
  analyzer.CalculateMetrics();
  const Metric& intervals = analyzer.metrics.at(2);
  testing::ExpectNear(intervals.times, arma::mat(arma::vec{100.0, 164.0, 228.0, 292.0} / 128.0), 1e-12);
  testing::ExpectNear(intervals.values, arma::mat(arma::vec(4, arma::fill::value(1.0))), 1e-12);
}

TEST(RotationAnalyzer, ASecondLocationGivesWhatAFreshAnalyserGives) {
  // The two wrists turn at different frequencies and rates, so anything kept from the left one
  // would change the right one's results.
  const auto run = OpenUnits({GyroscopeUnit("SI-000001", "Left Wrist", SineAboutX(12.0, 1.0, 3.0)),
                              GyroscopeUnit("SI-000002", "Right Wrist", SineAboutX(12.0, 1.3, 2.0))});
  RotationAnalyzer reused(*run->monitorSet);
  reused.Analyze();
  reused.SetLocation(monitors::RightWrist);
  reused.Analyze();
  RotationAnalyzer fresh(*run->monitorSet);
  fresh.SetLocation(monitors::RightWrist);
  fresh.Analyze();
  ASSERT_EQ(reused.metrics.size(), fresh.metrics.size());
  for (std::size_t k = 0; k < fresh.metrics.size(); ++k) {
    // A tolerance of zero, because the same computation on the same data must agree exactly.
    testing::ExpectNear(reused.metrics[k].values, fresh.metrics[k].values, 0.0);
    EXPECT_EQ(reused.metrics[k].location, Metric::Location(21));
  }
  EXPECT_EQ(reused.rotationMaxima, fresh.rotationMaxima);
  testing::ExpectNear(reused.rotationRateNudgable, fresh.rotationRateNudgable, 0.0);
  // Keeps the test from passing on two empty results.
  EXPECT_FALSE(reused.metrics[0].values.is_empty());
}

TEST(RotationAnalyzer, ARateNeverAboveTheThresholdEndsTheWalkEarly) {
  // The left wrist turns; the right one barely (0.1 rad/s, below 15 deg/s).
  const auto run = OpenUnits({GyroscopeUnit("SI-000001", "Left Wrist", SineAboutX(12.0, 1.0, 3.0)),
                              GyroscopeUnit("SI-000002", "Right Wrist", SineAboutX(12.0, 1.0, 0.1))});
  RotationAnalyzer analyzer(*run->monitorSet);
  analyzer.Analyze();
  // Shows that the left wrist did leave extrema behind, which the second analysis has to clear.
  EXPECT_FALSE(analyzer.rotationMaxima.empty());
  // Started only after the left wrist is done, so the messages found below come from the right
  // one.
  const testing::LogCapture log(2);
  analyzer.SetLocation(monitors::RightWrist);
  analyzer.Analyze();
  EXPECT_TRUE(analyzer.rateMaxima.is_empty());
  EXPECT_TRUE(analyzer.rotationMaxima.empty());
  EXPECT_TRUE(analyzer.rotationMinima.empty());
  EXPECT_TRUE(log.Contains("Terminating early because not enough rotational rate minima and maxima were found"));
  // The early end still passes the method's normal exit message. The two spaces after "Leaving"
  // are part of the text.
  EXPECT_TRUE(log.Contains("Leaving  qumo::RotationAnalyzer::PerformRotationAnalysis()"));
  run->details->flush(H5F_SCOPE_GLOBAL);
  EXPECT_TRUE(hdf::H5LinkExists(run->details, "/Algorithms/Rotation/Left Wrist/Signals/iRotationMaxima"));
  // The rate maxima are written before the walk stops and the angle maxima after it, so this pair
  // of checks fixes the place where it ends.
  EXPECT_TRUE(hdf::H5LinkExists(run->details, "/Algorithms/Rotation/Right Wrist/Signals/iRateMaxima"));
  EXPECT_FALSE(hdf::H5LinkExists(run->details, "/Algorithms/Rotation/Right Wrist/Signals/iRotationMaxima"));
  // Codes 2, 4 and 5 have no rows; every metric is still made.
  ASSERT_EQ(analyzer.metrics.size(), 4u);
  for (const Metric& metric : analyzer.metrics) {
    EXPECT_TRUE(metric.values.is_empty()) << metric.name;
  }
}

TEST(RotationAnalyzer, KMaximaGiveTwoAmplitudesPerConsecutivePair) {
  HandSetExtrema set;
  set.analyzer.rotationMaxima = {20, 120, 220, 320};
  set.analyzer.rateMaxima = {30, 130, 230};
  set.analyzer.CalculateMetrics();
  // Four maxima make three pairs with a descent and an ascent each, so 6 rows. No minima are
  // given: the lowest angle is taken from the signal between the maxima, and rows of zero
  // amplitude count too.
  EXPECT_EQ(set.Code(2).values.n_rows, 6u);
  // Three rate peaks make two pairs, so 4 rows; the translation below has one row for each of the
  // three pairs of angle maxima.
  EXPECT_EQ(set.Code(3).values.n_rows, 4u);
  EXPECT_EQ(set.Code(5).values.n_rows, 3u);
}

TEST(RotationAnalyzer, SettingsOutOfRangeAreRefused) {
  const auto run = OpenUnits({testing::StillUnit("SI-000001", "Left Wrist", 256)});
  RotationAnalyzerSettings settings;
  settings.maxSmoothingPasses = 60;  // the cutoff would fall below zero
  // The constructor itself refuses the settings, before any search could reach such a cutoff; the
  // default 45 passes end at 1 Hz.
  EXPECT_EQ(testing::ThrownMessage([&] { RotationAnalyzer analyzer(*run->monitorSet, settings); }).code,
            INVALID_ARGUMENT);
}

}  // namespace
}  // namespace qumo

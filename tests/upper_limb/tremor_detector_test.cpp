// The tremor detector's set-up, its spectral stage's limits, the tremor
// choice per window, the bouts, the metrics and the detection run, on small
// simulated wrists and on hand-set window results.
#include "upper_limb/tremor_detector.h"

#include <H5Cpp.h>
#include <gtest/gtest.h>

#include <armadillo>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "foundation/message.h"
#include "metrics/metric.h"
#include "recording/monitor_set.h"
#include "support/expect_near.h"
#include "support/gait_recording.h"
#include "support/hdf_read_back.h"
#include "support/thrown_message.h"
#include "upper_limb/tremor_runs.h"

namespace qumo {
namespace {

// Expected wherever a window has no tremor. NaN is unequal to itself, so such values go through
// ExpectNear or std::isnan, not EXPECT_EQ.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A short wrist recording: rest, a 5 Hz tremor, rest.
testing::SimulatedRecording ShortTremor(double restBefore, double tremor, double restAfter,
                                        testing::SensorSite site = testing::SensorSite::LeftWrist,
                                        double sampleRate = 128.0) {
  // Only the site and the durations set here survive: the empty case overwrites the rest with its
  // defaults, 5 Hz, 1 mm, 0.03 rad and no voluntary movement, noise-free with seed 1.
  testing::TremorSettings settings;
  settings.site = site;
  settings.restBefore = restBefore;
  settings.tremorDuration = tremor;
  settings.restAfter = restAfter;
  return testing::SimulateTremorCase({}, settings, sampleRate);
}

// Window results set by hand: W windows centred at 2, 3, 4, ... s.
void SetWindows(TremorDetector& detector, arma::uword W) {
  // The grid has 513 bins, 1/32 Hz apart, from 0 to 16 Hz. W must be at least 1: for 0, regspace
  // would count down from 2 to 1 and give two times.
  detector.frequencies = arma::regspace<arma::vec>(0.0, 512.0) / 32.0;
  detector.times = arma::regspace<arma::vec>(2.0, 1.0 + W);
  detector.epochDays = 18262.0 + detector.times / 86400.0;
  // The flag vectors need one entry per window. A test that sets its own flags or bumps must do so
  // after this call, which resets them.
  detector.gaitDetected.assign(W, false);
  detector.actionDetected.assign(W, false);
  detector.tremorDetected.assign(W, false);
  detector.allBumps.clear();
}

// The powers give round amplitudes: twice the square root of 1.0 is 2, and of 0.25 is 1, the
// numerators expected in the amplitude test.
TremorDetector::Bump MakeBump(std::uint32_t window, double frequency, double fraction, int signal = 0) {
  TremorDetector::Bump bump;
  bump.window = window;
  bump.frequency = frequency;
  bump.frequencyStart = frequency - 0.5;
  bump.frequencyEnd = frequency + 0.5;
  bump.powerEA = 1.0;
  bump.powerRV = 0.25;
  bump.powerFraction = fraction;
  bump.signal = signal;
  return bump;
}

// Throws when the code is absent, which fails the test with the code's number. The reference
// points into detector.metrics, so it must not be kept across another CollectMetrics or
// DetectTremor.
const Metric& CodeOf(const TremorDetector& detector, int code) {
  for (const Metric& metric : detector.metrics) {
    if (metric.code == code) return metric;
  }
  throw std::logic_error("no metric " + std::to_string(code));
}

TEST(IndexOfFirstAtLeastAsLarge, FindsTheFirstIndexAtLeastAsLarge) {
  struct Case {
    arma::vec values;
    double x;
    std::uint32_t expected;
  };
  // Comparisons with NaN are false, so a NaN element is passed over and a NaN x matches nothing;
  // both end at the last index. For an empty vector the expected value is what n - 1 wraps to in
  // 32 unsigned bits.
  const Case cases[] = {
      {{0.0, 1.0, 2.0, 3.0}, 1.5, 2},
      {{0.0, 1.0, 2.0, 3.0}, 1.0, 1},
      {{0.0, 1.0, 2.0, 3.0}, -1.0, 0},
      {{0.0, 1.0, 2.0, 3.0}, 9.0, 3},  // none: the last index
      {{kNaN, 1.0, 2.0}, 0.0, 1},      // a NaN never counts
      {{kNaN, kNaN}, 0.0, 1},
      {{0.0, 1.0}, kNaN, 1},
      {{}, 0.0, std::numeric_limits<std::uint32_t>::max()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IndexOfFirstAtLeastAsLarge(c.values, c.x), c.expected) << c.values.t() << " x " << c.x;
  }
}

TEST(TremorDetector, BuildsOnTheFirstWristOrHandAndChecksNothing) {
  // The hand comes first among the sensors, yet the wrist is expected, so the order in the
  // recording doesn't decide.
  testing::SimulatedRecording both = ShortTremor(2.0, 2.0, 2.0, testing::SensorSite::LeftHand);
  both.sensors.push_back(ShortTremor(2.0, 2.0, 2.0, testing::SensorSite::RightWrist).sensors.front());
  const auto run = testing::OpenSimulatedWalk(both, false);
  EXPECT_EQ(TremorDetector(*run->monitorSet).tremorLocation, monitors::RightWrist);

  // With neither wrist nor hand, construction still succeeds with an unknown location; the missing
  // sensor is reported only once a location is asked for.
  const auto lumbar = testing::OpenGaitRun(testing::StillFeetRecording(1280), false);
  TremorDetector none(*lumbar->monitorSet);
  EXPECT_EQ(none.tremorLocation, monitors::Unknown);
  EXPECT_EQ(testing::ThrownMessage([&] { none.SetLocation(monitors::LeftWrist); }).code, NEEDED_SENSOR_MISSING);

  // Settings, unlike sensors, are checked in the constructor, and the message must name the
  // offending field.
  TremorDetectorSettings wrong;
  wrong.bumpWidthMaximum = 0.5;
  const Message refused = testing::ThrownMessage([&] { TremorDetector bad(*run->monitorSet, wrong); });
  EXPECT_EQ(refused.code, INVALID_ARGUMENT);
  EXPECT_NE(refused.specificMessage.find("bumpWidthMaximum"), std::string::npos);
}

TEST(TremorDetector, AWristAt100HzIsRefusedAlsoWhenTheLocationIsAssigned) {
  const auto run = testing::OpenSimulatedWalk(ShortTremor(2.0, 2.0, 2.0, testing::SensorSite::LeftWrist, 100.0));
  TremorDetector detector(*run->monitorSet);
  EXPECT_EQ(testing::ThrownMessage([&] { detector.SetLocation(monitors::LeftWrist); }).code, INVALID_SAMPLE_RATE);
  // Assignment skips the check in SetLocation, so DetectTremor must make it again, before any
  // metric is collected.
  detector.tremorLocation = monitors::LeftWrist;
  EXPECT_EQ(testing::ThrownMessage([&] { detector.DetectTremor(); }).code, INVALID_SAMPLE_RATE);
  EXPECT_TRUE(detector.metrics.empty());
}

TEST(TremorDetector, ASegmentOfFiveSecondsPassesAndOneJustShorterIsRefused) {
  // Five seconds between the first and the last sample: 641 samples.
  const auto five = testing::OpenSimulatedWalk(ShortTremor(1.0, 3.0, 1.0 + 1.0 / 128.0), false);
  TremorDetector passes(*five->monitorSet);
  passes.SetLocation(monitors::LeftWrist);
  // Confirms the premise: the duration has to sit on the limit, or the next check would prove
  // nothing about its tolerance.
  ASSERT_NEAR(five->monitorSet->GetDuration(), 5.0, 1e-6);
  // Epoch days put it a fraction of a microsecond short of 5 s.
  EXPECT_NO_THROW(passes.FindSpectralBumps());

  // The parts add up to 4.99 s, a shortfall far larger than the rounding tolerated above.
  const auto shorter = testing::OpenSimulatedWalk(ShortTremor(1.0, 3.0, 0.99), false);
  TremorDetector refuses(*shorter->monitorSet);
  refuses.SetLocation(monitors::LeftWrist);
  const Message message = testing::ThrownMessage([&] { refuses.FindSpectralBumps(); });
  EXPECT_EQ(message.code, INSUFFICIENT_RECORDING_DURATION);
  const std::string ending = "at least 5.0 s";
  // Without this guard a shorter message would make the unsigned subtraction below wrap, and
  // substr would throw.
  ASSERT_GE(message.specificMessage.size(), ending.size());
  EXPECT_EQ(message.specificMessage.substr(message.specificMessage.size() - ending.size()), ending);
  // The refusal comes before any window results are stored.
  EXPECT_TRUE(refuses.times.is_empty());
}

TEST(TremorDetector, TheWindowLimitAndTheSpectrogramCapShapeTheResults) {
  const auto run = testing::OpenSimulatedWalk(ShortTremor(3.0, 6.0, 3.0));
  TremorDetector detector(*run->monitorSet);
  detector.estimateRateRequested = 1.0;
  // Caps only the windows written to the spectrogram data sets; the search itself and the other
  // data sets keep all W windows.
  detector.nWindowsMaximum = 3;
  detector.SetLocation(monitors::LeftWrist);
  detector.FindSpectralBumps();
  const arma::uword W = detector.times.n_elem;
  // With three windows or fewer the cap would change nothing and the sizes below couldn't tell it
  // from no cap.
  ASSERT_GT(W, 3u);
  EXPECT_EQ(detector.frequencies.n_elem, 513u);
  EXPECT_NEAR(detector.frequencies[1], 1.0 / 32.0, 1e-12);
  run->details->flush(H5F_SCOPE_GLOBAL);
  {
    // The inner scope closes this read-only handle before the searches below write to the same
    // file again.
    const H5::H5File details(run->details->getFileName(), H5F_ACC_RDONLY);
    const std::string group = "/Algorithms/Tremor/Left Wrist";
    EXPECT_EQ(testing::DataSetDims(details, group + "/Spectrograms/earthAcceleration"), (std::vector<hsize_t>{513, 3}));
    EXPECT_EQ(testing::DataSetDims(details, group + "/Spectrograms/times")[0], 3u);
    EXPECT_EQ(testing::DataSetDims(details, group + "/times")[0], W);
    EXPECT_EQ(testing::DataSetDims(details, group + "/Gait Detection/power")[0], W);
    EXPECT_EQ(testing::AttributeDouble(details, group, "autocorrelationDuration"), 3.5);
    // The gait contrast exists only for step frequencies of 0.5 to 2 Hz.
    const std::vector<double> gait = testing::DataSetDoubles(details, group + "/Spectrograms/gaitPower");
    // Row by row: bin k of the first window is element 3 k.
    EXPECT_TRUE(std::isnan(gait[3 * 15]));   // below 0.5 Hz
    // Both edges belong to the range: bins 16 and 64 are 16/32 = 0.5 Hz and 64/32 = 2 Hz, while
    // their neighbours, 15/32 = 0.469 Hz and 65/32 = 2.031 Hz, hold NaN.
    EXPECT_FALSE(std::isnan(gait[3 * 16]));  // 0.5 Hz
    EXPECT_FALSE(std::isnan(gait[3 * 64]));  // 2 Hz
    EXPECT_TRUE(std::isnan(gait[3 * 65]));
  }

  // The limit is exclusive: set to the second centre it keeps only the first window, and set to
  // the first centre it keeps none.
  detector.windowTimeMaximum = detector.times[1];
  detector.FindSpectralBumps();
  EXPECT_EQ(detector.times.n_elem, 1u);
  detector.windowTimeMaximum = detector.times[0];
  detector.FindSpectralBumps();
  // An empty search must also clear what the earlier one left, or bumps and flags would refer to
  // windows that no longer exist.
  EXPECT_TRUE(detector.times.is_empty());
  EXPECT_TRUE(detector.bumps.empty());
  EXPECT_TRUE(detector.allBumps.empty());
  EXPECT_TRUE(detector.gaitDetected.empty() && detector.actionDetected.empty() && detector.tremorDetected.empty());
  // No windows is a valid outcome, not an error: the eight metrics are still made, each with zero
  // rows.
  detector.DetectTremor();
  ASSERT_EQ(detector.metrics.size(), 8u);
  for (const Metric& metric : detector.metrics) EXPECT_EQ(metric.values.n_rows, 0u);
}

TEST(TremorDetector, ABandThatDoesNotFitTheGridIsRefusedInBothFiles) {
  struct Case {
    double lower, upper;
    bool refused;
  };
  // Bins lie 0.03125 Hz apart. The band 4.0 to 4.04 passes, holding bins 128 (4.0) and 129
  // (4.03125), whereas 15.99 to 16.0 holds only the last bin, 512. A lower bound of 0 is refused,
  // but 0.01, below the first nonzero bin, is accepted.
  const Case cases[] = {{0.0, 12.0, true},   {-1.0, 12.0, true}, {0.01, 12.0, false},
                        {15.99, 16.0, true}, {12.0, 4.0, true},  {4.0, 4.04, false}};
  const auto run = testing::OpenSimulatedWalk(ShortTremor(2.0, 2.0, 2.0));
  // One detector serves every case, so a refused band must leave it able to accept the next.
  TremorDetector detector(*run->monitorSet);
  detector.SetLocation(monitors::LeftWrist);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.lower) + " to " + std::to_string(c.upper));
    detector.tremorFrequencyLowerBound = c.lower;
    detector.tremorFrequencyUpperBound = c.upper;
    // The bounds are public fields that can change between the two stages, so each stage checks
    // them itself.
    if (c.refused) {
      EXPECT_EQ(testing::ThrownMessage([&] { detector.FindSpectralBumps(); }).code, INVALID_OBJECT);
      EXPECT_EQ(testing::ThrownMessage([&] { detector.FindTremor(); }).code, INVALID_OBJECT);
    } else {
      EXPECT_NO_THROW(detector.FindSpectralBumps());
      EXPECT_NO_THROW(detector.FindTremor());
    }
  }
  // A refusal is recorded in the output file as well as in the details file.
  EXPECT_TRUE(run->output->nameExists("/Messages/INVALID_OBJECT"));
  EXPECT_TRUE(run->details->nameExists("/Messages/INVALID_OBJECT"));
}

TEST(TremorDetector, EachWindowTakesItsBestInBandBumpAboveTheThreshold) {
  struct Case {
    std::string name;
    std::vector<TremorDetector::Bump> bumps;
    bool tremor;
    double frequency;
  };
  // The frequencies just outside the band are one bin away: 4 - 1/32 = 3.96875 and 12 + 1/32 =
  // 12.03125. Band edges are inclusive, but the fraction must exceed 0.2, and a later bump must be
  // strictly larger to replace an earlier one.
  const Case cases[] = {
      {"at the lower edge", {MakeBump(0, 4.0, 0.5)}, true, 4.0},
      {"at the upper edge", {MakeBump(0, 12.0, 0.5)}, true, 12.0},
      {"outside the band", {MakeBump(0, 3.96875, 0.9), MakeBump(0, 12.03125, 0.9)}, false, kNaN},
      {"a fraction of exactly 0.2", {MakeBump(0, 5.0, 0.2)}, false, kNaN},
      {"the larger fraction wins", {MakeBump(0, 5.0, 0.3, 0), MakeBump(0, 6.0, 0.5, 1)}, true, 6.0},
      {"equal fractions keep the first", {MakeBump(0, 5.0, 0.5, 0), MakeBump(0, 6.0, 0.5, 1)}, true, 5.0},
      {"a NaN fraction never wins", {MakeBump(0, 5.0, kNaN)}, false, kNaN},
  };
  const auto run = testing::OpenSimulatedWalk(ShortTremor(2.0, 2.0, 2.0), false);
  TremorDetector detector(*run->monitorSet);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The second window never gets a bump, so it shows that a choice doesn't spill over and that a
    // window without tremor has a NaN amplitude.
    SetWindows(detector, 2);
    detector.allBumps = c.bumps;
    detector.FindTremor();
    EXPECT_EQ(detector.tremorDetected[0], c.tremor);
    EXPECT_FALSE(detector.tremorDetected[1]);
    // Zero tolerance, because the window takes over the chosen bump's frequency unchanged.
    testing::ExpectNear(detector.tremorFrequency[0], c.frequency, 0.0);
    EXPECT_TRUE(std::isnan(detector.positionAmplitude[1]));
  }
}

TEST(TremorDetector, AmplitudesComeFromTheBumpPowersAndBecomeMetrics) {
  const auto run = testing::OpenSimulatedWalk(ShortTremor(2.0, 2.0, 2.0), false);
  TremorDetector detector(*run->monitorSet);
  detector.tremorLocation = monitors::LeftWrist;
  SetWindows(detector, 4);
  // Window 0 tremor with action, 1 tremor alone, 2 nothing, 3 gait.
  detector.allBumps = {MakeBump(0, 5.0, 0.5), MakeBump(1, 5.0, 0.5)};
  // Set after SetWindows, which would otherwise clear them. The four windows differ so that each
  // percentage metric below has its own pattern, apart from 48 and 49.
  detector.actionDetected = {true, false, false, false};
  detector.gaitDetected = {false, false, false, true};
  detector.FindTremor();
  // At 5 Hz the angular frequency is 2 pi 5 = 10 pi. Acceleration is divided by its square to give
  // displacement, 2 / 986.96 = 0.0020264 m; rotational rate is divided by it once, giving 1 /
  // 31.416 = 0.03183 rad.
  EXPECT_NEAR(detector.positionAmplitude[0], 2.0 / std::pow(10.0 * M_PI, 2), 1e-15);
  EXPECT_NEAR(detector.rotationAmplitude[0], 1.0 / (10.0 * M_PI), 1e-15);
  detector.CollectMetrics();
  // The repeated call must replace the metrics, not append to them: eight are expected, not
  // sixteen.
  detector.CollectMetrics();
  ASSERT_EQ(detector.metrics.size(), 8u);
  // Codes 43 to 50 stand in order at indices 0 to 7, which lets other tests pick a metric by
  // position.
  for (int code = 43; code <= 50; ++code) EXPECT_EQ(detector.metrics[code - 43].code, code);
  // The metrics change units: 0.0020264 m becomes 0.2026 cm, and 0.03183 rad becomes 1.8237
  // degrees.
  EXPECT_NEAR(CodeOf(detector, 43).values(0), 0.2026, 5e-5);
  EXPECT_NEAR(CodeOf(detector, 44).values(0), 1.8237, 1e-4);
  struct Row {
    int code;
    std::vector<double> values;
    std::vector<unsigned> flags;
  };
  // Row 45 is the frequency, NaN and flagged 1 where there is no tremor. The others are 0 or 100
  // percent per window and never flagged here: 46 tremor, 47 gait, 48 action, 49 tremor with
  // action, 50 tremor without action.
  const Row rows[] = {
      {45, {5.0, 5.0, kNaN, kNaN}, {0, 0, 1, 1}}, {46, {100, 100, 0, 0}, {0, 0, 0, 0}},
      {47, {0, 0, 0, 100}, {0, 0, 0, 0}},         {48, {100, 0, 0, 0}, {0, 0, 0, 0}},
      {49, {100, 0, 0, 0}, {0, 0, 0, 0}},         {50, {0, 100, 0, 0}, {0, 0, 0, 0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.code);
    const Metric& metric = CodeOf(detector, row.code);
    testing::ExpectNear(arma::vec(metric.values.col(0)), arma::vec(row.values), 0.0);
    EXPECT_EQ(arma::conv_to<std::vector<unsigned>>::from(metric.validityFlags.col(0)), row.flags);
    testing::ExpectNear(arma::vec(metric.times.col(0)), detector.times, 0.0);
  }
  EXPECT_EQ(CodeOf(detector, 43).identifier, "TRLWPMP");
  EXPECT_EQ(CodeOf(detector, 47).identifier, "");
  EXPECT_TRUE(std::isnan(CodeOf(detector, 43).values(2)));
  EXPECT_EQ(CodeOf(detector, 43).validityFlags(2), 1u);

  // A hand has no identifier for any code.
  detector.tremorLocation = monitors::LeftHand;
  // Collecting again without a new search is enough, since identifiers follow the location at the
  // time of the call.
  detector.CollectMetrics();
  for (const Metric& metric : detector.metrics) EXPECT_EQ(metric.identifier, "");
}

TEST(TremorDetector, BoutsRunFromHalfAStepBeforeTheirFirstToHalfAStepBeforeTheirLastCentre) {
  struct Case {
    std::vector<bool> flags;
    arma::mat seconds;
  };
  // Centres are 2, 3, 4 s and so on, one second apart. In the first case flags 1 and 2 are centred
  // at 3 and 4 s, giving 3 - 0.5 = 2.5 to 4 - 0.5 = 3.5. A lone window gives a row of zero length
  // that is still kept, and a run that reaches the last window is closed there.
  const Case cases[] = {
      {{false, true, true, false, true, true}, {{2.5, 3.5}, {5.5, 6.5}}},
      {{false, true, true, false}, {{2.5, 3.5}}},
      {{false, false, false, true, false}, {{4.5, 4.5}}},
      {{true, true, true}, {{1.5, 3.5}}},
      {{false, false}, arma::mat(0, 2)},
  };
  const auto run = testing::OpenSimulatedWalk(ShortTremor(2.0, 2.0, 2.0), false);
  TremorDetector detector(*run->monitorSet);
  for (const Case& c : cases) {
    SetWindows(detector, c.flags.size());
    std::vector<bool> flags = c.flags;
    arma::mat seconds;
    arma::mat days;
    detector.FindBouts(flags, seconds, days);
    ASSERT_EQ(seconds.n_rows, c.seconds.n_rows);
    // Even without bouts the matrix keeps its two columns, start and end.
    ASSERT_EQ(seconds.n_cols, 2u);
    testing::ExpectNear(seconds, c.seconds, 1e-12);
    // Epoch days near 18262 resolve about 4e-12 days.
    testing::ExpectNear(days, arma::mat(18262.0 + c.seconds / 86400.0), 1e-10);
  }
  // A single window leaves the outputs as they were.
  SetWindows(detector, 1);
  std::vector<bool> one{true};
  // Values no bout could produce here show that nothing was written. One centre alone gives no
  // spacing from which to take half a step.
  arma::mat seconds{{7.0, 8.0}};
  arma::mat days;
  detector.FindBouts(one, seconds, days);
  testing::ExpectNear(seconds, arma::mat{{7.0, 8.0}}, 0.0);
  EXPECT_TRUE(days.is_empty());
}

TEST(TremorDetector, DetectTremorSearchesOnlyWhenItsBumpsDoNotFitTheCurrentSearch) {
  const auto run = testing::OpenSimulatedWalk(ShortTremor(5.0, 10.0, 5.0));
  TremorDetector detector(*run->monitorSet);
  detector.estimateRateRequested = 1.0;
  detector.SetLocation(monitors::LeftWrist);
  detector.FindSpectralBumps();
  ASSERT_FALSE(detector.allBumps.empty());
  // A marker bump survives only when the search is not repeated.
  const std::size_t found = detector.allBumps.size();
  // The marker lies in window 0, within the first five seconds of rest, and its fraction of 0.95
  // is far above the threshold, so it alone turns that window into tremor.
  detector.allBumps.push_back(MakeBump(0, 11.0, 0.95));
  detector.DetectTremor();
  EXPECT_EQ(detector.allBumps.size(), found + 1);
  EXPECT_TRUE(detector.tremorDetected[0]);

  // The marker's 11 Hz still lies inside the narrowed band, so had the old bumps been kept, window
  // 0 would still count as tremor. Only a repeated search explains its absence.
  detector.tremorFrequencyUpperBound = 11.5;
  detector.DetectTremor();
  EXPECT_EQ(detector.allBumps.size(), found);
  EXPECT_FALSE(detector.tremorDetected[0]);
  EXPECT_EQ(detector.allBumps.back().frequencyEnd <= 16.0, true);
}

TEST(TremorDetector, MetricsAndBoutsGoToTheDetailsFileOnlyWhenThereIsOne) {
  const testing::SimulatedRecording recording = ShortTremor(8.0, 12.0, 8.0);
  const auto with = testing::OpenSimulatedWalk(recording);
  const auto without = testing::OpenSimulatedWalk(recording, false);
  TremorDetector a(*with->monitorSet);
  TremorDetector b(*without->monitorSet);
  // Both detectors run the same recording with the same settings; only the details file differs.
  for (TremorDetector* d : {&a, &b}) {
    d->estimateRateRequested = 1.0;
    d->SetLocation(monitors::LeftWrist);
    d->DetectTremor();
  }
  ASSERT_EQ(a.metrics.size(), b.metrics.size());
  // Exact equality: writing the details must not influence a single metric value.
  for (std::size_t m = 0; m < a.metrics.size(); ++m) testing::ExpectNear(a.metrics[m].values, b.metrics[m].values, 0.0);
  with->details->flush(H5F_SCOPE_GLOBAL);
  const H5::H5File details(with->details->getFileName(), H5F_ACC_RDONLY);
  EXPECT_TRUE(details.nameExists("/Metrics"));
  EXPECT_FALSE(testing::GroupMembers(details, "/Metrics/Tremor/Left Wrist").empty());
  const std::vector<hsize_t> bouts = testing::DataSetDims(details, "/Intervals/Tremor/epochDays");
  // The rank is asserted before the rows are read. Rest, one tremor and rest again must give one
  // bout, hence one row.
  ASSERT_EQ(bouts.size(), 2u);
  EXPECT_EQ(bouts[0], 1u);
  EXPECT_TRUE(details.nameExists("/Algorithms/Tremor/Left Wrist/Tremor Detection/tremorBoutsTimes"));
  EXPECT_TRUE(details.nameExists("/Algorithms/Tremor/Left Wrist/Action Detection/actionBoutsTimes"));
  // The metrics belong in the details file; the run must not create a measures group in the main
  // output.
  EXPECT_FALSE(with->output->nameExists("/Measures"));
}

}  // namespace
}  // namespace qumo

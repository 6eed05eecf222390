// The leg agility analyser: its stages on hand-made signals (climbs, the
// extreme walk, the metrics' examples), and whole runs on a foot whose
// vertical motion is known, checked against the closed-form response of the
// drift-removing filters.
#include "transitions/leg_agility.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "foundation/message.h"
#include "foundation/units.h"
#include "numeric/kernel_filter.h"
#include "recording/monitor_set.h"
#include "support/expect_near.h"
#include "support/gait_recording.h"
#include "support/heel_tap_recording.h"
#include "support/thrown_message.h"

namespace qumo {
namespace {

constexpr double kHeelTapRate = 128.0;

// The real response of the 1 Hz kernel at `frequency`.
double KernelResponse(double frequency) {
  const arma::vec w = DesignLowpassKernelFilter(kHeelTapRate, 1.0);
  // Phases are taken from the kernel's middle, where the sine parts of a symmetric kernel cancel
  // and the cosine sum is the whole response. With 129 weights the centre is 64; an even count
  // gives a half-sample centre, which works as well.
  const double centre = 0.5 * (static_cast<double>(w.n_elem) - 1.0);
  double response = 0.0;
  for (arma::uword k = 0; k < w.n_elem; ++k) {
    response += w[k] * std::cos(2.0 * kPi * frequency * (static_cast<double>(k) - centre) / kHeelTapRate);
  }
  return response;
}

// Drops equally many values from both ends, where the train's start and stop disturb the filters.
// With 39 values and a count of 20, first is 9 and rows 9 to 28 remain. The metric must hold at
// least `count` values, or the unsigned subtraction wraps round.
arma::vec MiddleRows(const Metric& metric, arma::uword count) {
  const arma::vec values = arma::vectorise(metric.values);
  const arma::uword first = (values.n_elem - count) / 2;
  return values.subvec(first, first + count - 1);
}

TEST(LegAgilityClosedForm, MiddleOfALongTrainFollowsTheFilterResponse) {
  for (const double frequency : {1.5, 2.0, 2.5, 3.0}) {
    SCOPED_TRACE(frequency);
    const double tapHeight = 0.1;
    testing::Recording recording;
    recording.units.push_back(testing::VerticallyMovingFoot(
        "SI-000001", "Left Foot", testing::TapTrainAcceleration(40, frequency, tapHeight, 3.0, 3.0)));
    const auto run = testing::OpenGaitRun(recording);
    LegAgility analyser(*run->monitorSet);
    analyser.SetLocation(monitors::LeftFoot);
    analyser.Analyze();
    ASSERT_EQ(analyser.metrics.size(), 3u);
    // These checks must stop the test before MiddleRows is called, which needs 20 values from each
    // metric.
    ASSERT_GE(analyser.metrics[0].values.n_rows, 20u);
    ASSERT_GE(analyser.metrics[1].values.n_rows, 20u);
    ASSERT_GE(analyser.metrics[2].values.n_rows, 20u);
    // Each drift removal subtracts the low-pass output from the signal, so a sine keeps the share
    // 1 - K, which exceeds 1 where the kernel's response K is negative.
    const double pass = 1.0 - KernelResponse(frequency);
    // The height has gone through three such passes and the velocity through two, hence the cube
    // here and the square below. At 2 Hz the cube is about 1.06, so a tap of 0.1 is measured as
    // about 0.106.
    const double amplitude = tapHeight * pass * pass * pass;
    // A sine of full height h has a rate that spans 2 pi f h from trough to peak: 1.257 for h =
    // 0.1 at 2 Hz, before the filters' share.
    const double rateAmplitude = 2.0 * kPi * frequency * tapHeight * pass * pass;
    testing::ExpectNearRelative(MiddleRows(analyser.metrics[0], 20), arma::vec(20, arma::fill::value(amplitude)), 0.01);
    testing::ExpectNearRelative(MiddleRows(analyser.metrics[1], 20), arma::vec(20, arma::fill::value(rateAmplitude)),
                                0.01);
    // Extremes fall on whole samples, so an interval may be off by up to one. The 1.5 Hz period,
    // for example, is 85.33 samples long.
    testing::ExpectNear(MiddleRows(analyser.metrics[2], 20), arma::vec(20, arma::fill::value(1.0 / frequency)),
                        1.0 / kHeelTapRate);
  }
}

// Ties the documented gains to the kernel itself, so a changed kernel design fails here. A gain of
// 27 % needs 1 - K of about 1.083, hence a negative response near -0.083 at 1.5 Hz; the loss of 10
// % at 2.5 Hz needs a positive one near 0.035.
TEST(LegAgilityClosedForm, TheFilterResponseMatchesTheStatedGains) {
  // The header's figures for the height: +27 % at 1.5 Hz, +6 % at 2 Hz,
  // -10 % at 2.5 Hz.
  const auto gain = [](double f) { return std::pow(1.0 - KernelResponse(f), 3.0) - 1.0; };
  EXPECT_NEAR(gain(1.5), 0.27, 0.01);
  EXPECT_NEAR(gain(2.0), 0.06, 0.01);
  EXPECT_NEAR(gain(2.5), -0.10, 0.01);
}

TEST(LegAgilityLocation, OnlyAFootIsAccepted) {
  const auto run = testing::OpenGaitRun(testing::StillFeetRecording(1280));
  LegAgility analyser(*run->monitorSet);
  // A valid location is set first so that the refusal below has an earlier choice to leave in
  // place.
  analyser.SetLocation(monitors::RightFoot);
  const Message message = testing::ThrownMessage([&] { analyser.SetLocation(monitors::LeftAnkle); });
  EXPECT_EQ(message.code, NEEDED_SENSOR_MISSING);
  const std::string ending =
      "unsupported sensor location Left Ankle. Leg agility analysis is only currently supported on sensors located "
      "on the feet.";
  // Only the end of the message is compared. Without this size check the subtraction below would
  // wrap round for a shorter message and substr would throw.
  ASSERT_GE(message.specificMessage.size(), ending.size());
  EXPECT_EQ(message.specificMessage.substr(message.specificMessage.size() - ending.size()), ending);
  EXPECT_EQ(analyser.location, monitors::RightFoot);
  // The refusal reaches the caller as an exception alone; nothing is recorded in the output file.
  EXPECT_FALSE(run->output->nameExists("/Messages"));
}

// Having no movement is a valid result, not an error: the analysis finishes and still delivers its
// three metrics, each with no rows, so readers can rely on their positions.
TEST(LegAgilityLocation, AStillFootHasNoExtremesAndEmptyMetrics) {
  const auto run = testing::OpenGaitRun(testing::StillFeetRecording(1280));
  LegAgility analyser(*run->monitorSet);
  analyser.SetLocation(monitors::LeftFoot);
  analyser.Analyze();
  EXPECT_TRUE(analyser.velocitySmoothed.is_empty());
  EXPECT_TRUE(analyser.iVelocityMaxima.empty());
  EXPECT_TRUE(analyser.iHeightMaxima.empty());
  ASSERT_EQ(analyser.metrics.size(), 3u);
  for (const Metric& metric : analyser.metrics) EXPECT_EQ(metric.values.n_rows, 0u);
}

TEST(LegAgilityLocation, ASegmentShorterThanTheKernelIsReported) {
  // One second of data is too short for the 1 Hz kernel. Selecting the location still succeeds;
  // the error comes from Analyze.
  const auto run = testing::OpenGaitRun(testing::StillFeetRecording(128));
  LegAgility analyser(*run->monitorSet);
  analyser.SetLocation(monitors::LeftFoot);
  EXPECT_EQ(testing::ThrownMessage([&] { analyser.Analyze(); }).code, KERNEL_FILTER_CUTOFF_FREQUENCY_TOO_LOW);
}

struct HeelTapClimbCase {
  const char* name;
  std::vector<double> signal;
  unsigned start;
  bool upwards;
  unsigned expected;
};

// The climb looks backwards first and goes forwards only if the previous sample is no improvement.
// From index 2 of {1, 5, 4, 6, 7} it therefore stops at the 5, although the 7 ahead is higher.
// Equal neighbours do not count as an improvement, so a start within a flat top stays where it is.
TEST(LegAgilityStages, ClimbsToTheNeighbouringExtreme) {
  const std::vector<HeelTapClimbCase> cases = {
      {"at index 0, forwards only", {1, 2, 3, 2}, 0, true, 2},
      {"at N - 1, backwards only", {1, 3, 2, 1}, 3, true, 1},
      {"backwards first", {1, 5, 4, 6, 7}, 2, true, 1},
      {"forwards when backwards is closed", {3, 4, 6, 7, 1}, 1, true, 3},
      {"a flat top stays", {1, 3, 3, 3, 1}, 2, true, 2},
      {"down to a minimum", {0, -1, -3, -2, 0}, 4, false, 2},
  };
  for (const HeelTapClimbCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LegAgility::ClimbToExtreme(arma::vec(c.signal), c.start, c.upwards), c.expected);
  }
}

struct HeelTapWalkCase {
  const char* name;
  std::vector<unsigned> minima;
  std::vector<unsigned> maxima;
  std::vector<unsigned> heightMinima;
  std::vector<unsigned> heightMaxima;
};

// The height is lowest between a velocity minimum and the next maximum, and highest between a
// maximum and the next minimum. In the first case samples 10 to 30 give the minimum at 20, 30 to
// 50 the maximum at 41, and 50 to 70 the minimum at 62. An extreme without a partner of the other
// kind yields nothing.
TEST(LegAgilityStages, HeightExtremesAlternateBetweenRateExtremes) {
  // A height with its own minimum and maximum at known places: minima at
  // 20, 62; maxima at 41, 55.
  arma::vec height = arma::zeros<arma::vec>(80);
  height[20] = -1.0;
  height[62] = -2.0;
  height[41] = 1.0;
  height[55] = 2.0;
  height[11] = 3.0;
  const std::vector<HeelTapWalkCase> cases = {
      {"minima first", {10, 50}, {30, 70}, {20, 62}, {41}},
      {"maxima first", {20, 60}, {5, 40}, {20}, {11, 55}},
      {"no maxima", {10}, {}, {}, {}},
      {"one sample both", {20}, {20}, {20}, {20}},
  };
  const auto run = testing::OpenGaitRun(testing::StillFeetRecording(1280));
  LegAgility analyser(*run->monitorSet);
  analyser.SetLocation(monitors::LeftFoot);
  // Height and velocity extremes are set by hand so that only the pairing stage runs, independent
  // of the filters.
  analyser.height = height;
  for (const HeelTapWalkCase& c : cases) {
    SCOPED_TRACE(c.name);
    analyser.iVelocityMinima = c.minima;
    analyser.iVelocityMaxima = c.maxima;
    // The same analyser serves all cases, so each call must discard the previous lists: the case
    // without maxima expects empty ones straight after a case that filled them.
    analyser.FindHeightExtrema();
    EXPECT_EQ(analyser.iHeightMinima, c.heightMinima);
    EXPECT_EQ(analyser.iHeightMaxima, c.heightMaxima);
  }
}

TEST(LegAgilityStages, SmoothingRunsOneOrEveryFilter) {
  const auto run = testing::OpenGaitRun(testing::StillFeetRecording(1280));
  LegAgility analyser(*run->monitorSet);
  analyser.SetLocation(monitors::LeftFoot);
  const double fs = run->monitorSet->effectiveSampleRate;
  const arma::vec t = arma::regspace<arma::vec>(0, 1279) / kHeelTapRate;
  // A slow wave keeps nearly all its spread through every filter: the
  // 1 Hz output is the result.
  analyser.velocity = arma::sin(2.0 * kPi * 0.2 * t);
  // The comparison below is exact and filters the raw velocity once at 1 Hz, so the smoothing must
  // apply each cutoff to the raw signal and not to the previous filter's output.
  analyser.SmoothVelocity();
  testing::ExpectNear(analyser.velocitySmoothed, FilterKernel(analyser.velocity, fs, 1.0), 0.0);
  // Alternating samples lose nearly all of it in the first, 12 Hz, filter.
  analyser.velocity = arma::vec(1280);
  // The sign changes at every sample, which is 64 Hz at this rate and far above the 12 Hz cutoff.
  // The search must stop there and keep that first output instead of going on to lower cutoffs.
  for (arma::uword i = 0; i < 1280; ++i) analyser.velocity[i] = i % 2 == 0 ? 1.0 : -1.0;
  analyser.SmoothVelocity();
  testing::ExpectNear(analyser.velocitySmoothed, FilterKernel(analyser.velocity, fs, 12.0), 0.0);
  // A constant velocity has no spread for the filters to preserve, so the result is empty, and the
  // output of the previous call must not linger.
  analyser.velocity = arma::ones<arma::vec>(1280);
  analyser.SmoothVelocity();
  EXPECT_TRUE(analyser.velocitySmoothed.is_empty());
}

TEST(LegAgilityMetrics, AmplitudesAndIntervalsOfTheWorkedExamples) {
  const auto run = testing::OpenGaitRun(testing::StillFeetRecording(1280));
  LegAgility analyser(*run->monitorSet);
  analyser.SetLocation(monitors::LeftFoot);
  analyser.height = arma::zeros<arma::vec>(1280);
  analyser.velocity = arma::zeros<arma::vec>(1280);
  // Neighbouring extremes give the amplitudes: 0.10 + 0.02 = 0.12, 0.12 + 0.02 = 0.14, 0.12 + 0.01
  // = 0.13 and 0.09 + 0.01 = 0.10. Each is timed at the midpoint of its pair, so samples 100 and
  // 130 give 230 / (2 fs).
  analyser.height[100] = 0.10;
  analyser.height[130] = -0.02;
  analyser.height[164] = 0.12;
  analyser.height[200] = -0.01;
  analyser.height[228] = 0.09;
  analyser.iHeightMaxima = {100, 164, 228};
  analyser.iHeightMinima = {130, 200};
  analyser.CalculateMetrics();
  ASSERT_EQ(analyser.metrics.size(), 3u);
  testing::ExpectNear(arma::vectorise(analyser.metrics[0].values), arma::vec{0.12, 0.14, 0.13, 0.10}, 1e-12);
  testing::ExpectNear(arma::vectorise(analyser.metrics[0].times),
                      arma::vec{230.0, 294.0, 364.0, 428.0} / (2.0 * run->monitorSet->effectiveSampleRate), 1e-12);
  // No velocity extremes were set, so the rate metric is present but has no rows.
  EXPECT_EQ(analyser.metrics[1].values.n_rows, 0u);

  // Intervals 0.40, 0.42, 0.41 and 0.85 s: median 0.415 s, the last dropped.
  const auto samples = [](double seconds) { return static_cast<unsigned>(std::lround(seconds * kHeelTapRate)); };
  // Rounded to samples the intervals are 51, 54, 52 and 109. Their median is 53 and the limit
  // 79.5, so only the 109 between the two minima goes.
  analyser.iHeightMaxima = {0, samples(0.40), samples(0.40) + samples(0.42),
                            samples(0.40) + samples(0.42) + samples(0.41)};
  analyser.iHeightMinima = {800, 800 + samples(0.85)};
  analyser.CalculateMetrics();
  const arma::vec intervals = arma::vectorise(analyser.metrics[2].values);
  ASSERT_EQ(intervals.n_elem, 3u);
  for (const double interval : intervals) EXPECT_LT(interval, 0.6);
  EXPECT_TRUE(arma::vec(arma::vectorise(analyser.metrics[2].times)).is_sorted());

  analyser.iHeightMaxima = {100, 100};
  EXPECT_EQ(testing::ThrownMessage([&] { analyser.CalculateMetrics(); }).code, INVALID_OBJECT);
  // The list held three metrics before this call, so two now means that it was rebuilt from empty
  // and that the error arose before the interval metric joined it.
  EXPECT_EQ(analyser.metrics.size(), 2u);
}

struct HeelTapIntervalCase {
  const char* name;
  std::vector<unsigned> maxima;
  std::vector<unsigned> minima;
  // Given in samples so that the cases stay whole numbers; the test multiplies the measured
  // seconds by the sample rate before comparing.
  std::vector<double> kept;  // samples, in time order
};

TEST(LegAgilityMetrics, IntervalsAgainstOneAndAHalfMedians) {
  const std::vector<HeelTapIntervalCase> cases = {
      // The 0 s interval stays below 1.5 times the positive median.
      {"two equal consecutive minima", {0, 64, 128}, {300, 300}, {64, 64, 0}},
      {"all intervals equal", {0, 64, 128, 192}, {}, {64, 64, 64}},
      // Maxima and minima rows interleave by their midpoints.
      {"maxima and minima interleaved", {0, 64, 128}, {32, 112}, {64, 80, 64}},
      // Median 64 samples: 100 lies beyond 1.5 times it, 95 within.
      {"one interval too long", {0, 64, 128, 228}, {}, {64, 64}},
      {"one interval just within", {0, 64, 128, 223}, {}, {64, 64, 95}},
      {"a single maximum and no minima", {100}, {}, {}},
  };
  const auto run = testing::OpenGaitRun(testing::StillFeetRecording(1280));
  LegAgility analyser(*run->monitorSet);
  analyser.SetLocation(monitors::LeftFoot);
  // Flat signals make all amplitudes zero but are long enough for every index used, leaving the
  // intervals as the only thing that varies between cases.
  analyser.height = arma::zeros<arma::vec>(1280);
  analyser.velocity = arma::zeros<arma::vec>(1280);
  for (const HeelTapIntervalCase& c : cases) {
    SCOPED_TRACE(c.name);
    analyser.iHeightMaxima = c.maxima;
    analyser.iHeightMinima = c.minima;
    analyser.CalculateMetrics();
    // Still three after every case, so each call replaces the metrics of the one before instead of
    // adding to them.
    ASSERT_EQ(analyser.metrics.size(), 3u);
    testing::ExpectNear(arma::vec(arma::vectorise(analyser.metrics[2].values) * run->monitorSet->effectiveSampleRate),
                        arma::vec(c.kept), 1e-9);
    // Intervals of maxima and minima are merged by midpoint. Maxima {0, 64, 128} and minima {32,
    // 112} have midpoints 32, 96 and 72, which puts the 80-sample interval between the two of 64.
    EXPECT_TRUE(arma::vec(arma::vectorise(analyser.metrics[2].times)).is_sorted());
  }
}

}  // namespace
}  // namespace qumo

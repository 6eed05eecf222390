// Activity counts: block sums, exact resampling factors, the sensors the
// analyser accepts, the count chain against the closed form of steady
// sinusoids (scipy reference), time bases and minute sums.
#include <H5Cpp.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/message.h"
#include "foundation/units.h"
#include "metrics/metric.h"
#include "passive/actigraphy.h"
#include "passive/lumbar_runs.h"
#include "support/hdf_read_back.h"
#include "support/motion_simulator_activity.h"
#include "support/reference_matrices.h"
#include "support/sensor_noise.h"
#include "support/thrown_message.h"

namespace qumo {
namespace {

// One unit at `rate` Hz, still but for `blocks`.
testing::Recording ActivityUnit(double seconds, int rate, const std::vector<testing::ActivityBlock>& blocks = {},
                                const std::string& label = "Left Wrist") {
  testing::ActivitySettings settings;
  settings.duration = seconds;
  settings.sampleRate = rate;
  settings.units[0].label = label;
  settings.units[0].blocks = blocks;
  return testing::ActivityRecording(settings);
}

std::unique_ptr<testing::LumbarRun> OpenActivityUnit(double seconds, int rate,
                                                     const std::vector<testing::ActivityBlock>& blocks = {},
                                                     const std::string& label = "Left Wrist", bool details = true) {
  return testing::OpenLumbarRecording(ActivityUnit(seconds, rate, blocks, label), details);
}

// A left wrist at rest, with the noise of a worn sensor on its accelerometer
// and gyroscope: a noise-free one repeats one reading, as only a dead or stuck
// sensor does.
std::unique_ptr<testing::LumbarRun> OpenRestingUnit(double seconds, int rate) {
  testing::Recording recording = ActivityUnit(seconds, rate);
  testing::AddSensorNoise(recording.units[0], 1);
  return testing::OpenLumbarRecording(recording);
}

// The sinusoids of the reference file, one after another on the x axis: each
// `blockSeconds` long after `gapSeconds` of stillness.
constexpr double kSinusoidBlockSeconds = 240.0;
constexpr double kSinusoidGapSeconds = 60.0;

struct SinusoidReference {
  std::vector<testing::ActivityBlock> blocks;
  arma::vec countsPerSecond;
  double duration = 0.0;
};

SinusoidReference LoadSinusoids() {
  const testing::ReferenceMatrices reference("passive/reference/actigraphy_counts.txt");
  const arma::vec amplitudes = arma::vec(reference["amplitudes"]);
  const arma::vec frequencies = arma::vec(reference["frequencies"]);
  SinusoidReference result;
  result.countsPerSecond = arma::vec(reference["countsPerSecond"]);
  double start = kSinusoidGapSeconds;
  for (arma::uword i = 0; i < amplitudes.n_elem; ++i) {
    result.blocks.push_back({start, kSinusoidBlockSeconds, 0, amplitudes(i), frequencies(i)});
    start += kSinusoidBlockSeconds + kSinusoidGapSeconds;
  }
  result.duration = start;
  return result;
}

TEST(ActigraphyRunsum, SumsBlocksOfExcessOverTheThreshold) {
  struct RunsumCase {
    double threshold;
    std::vector<double> expected;
  };
  const arma::vec signal = {1.0, 2.0, 3.0, 4.0, 5.0};
  for (const RunsumCase& c : {RunsumCase{0.0, {3.0, 7.0, 5.0}}, RunsumCase{2.0, {0.0, 3.0, 3.0}}}) {
    const arma::vec sums = Actigraphy::Runsum(signal, 2, c.threshold);
    ASSERT_EQ(sums.n_elem, c.expected.size());
    for (arma::uword i = 0; i < sums.n_elem; ++i) EXPECT_EQ(sums(i), c.expected[i]) << c.threshold << " " << i;
  }
  EXPECT_EQ(Actigraphy::Runsum(arma::vec(), 10, 0.0).n_elem, 0u);
  EXPECT_EQ(Actigraphy::Runsum(arma::regspace<arma::vec>(0.0, 19.0), 10, 0.0).n_elem, 2u);
  EXPECT_EQ(Actigraphy::Runsum(arma::regspace<arma::vec>(0.0, 20.0), 10, 0.0).n_elem, 3u);
}

TEST(ActigraphyRunsum, EpochDaysAreTheMiddleOfEachBlock) {
  const auto run = OpenActivityUnit(10.0, 30);
  const Actigraphy actigraphy(*run->set);
  const arma::vec middles = actigraphy.RunsumEpochDays({0.0, 1.0, 2.0, 3.0, 4.0}, 2);
  ASSERT_EQ(middles.n_elem, 3u);
  EXPECT_EQ(middles(0), 0.5);
  EXPECT_EQ(middles(1), 2.5);
  EXPECT_EQ(middles(2), 4.0);
  for (const int length : {0, -3}) {
    EXPECT_EQ(testing::ThrownMessage([&] {
                actigraphy.RunsumEpochDays({1.0, 2.0}, length);
              }).code,
              INVALID_ARGUMENT)
        << length;
  }
}

TEST(ActigraphyResampleFactors, ExactRatioWithWholeRatesUnchanged) {
  struct FactorCase {
    double rate;
    int up;
    int down;
  };
  for (const FactorCase& c : {FactorCase{30.0, 30, 30}, FactorCase{128.0, 30, 128}, FactorCase{100.0, 30, 100},
                              FactorCase{51.2, 150, 256}, FactorCase{40.5, 60, 81}, FactorCase{33.333, 30000, 33333}}) {
    const ResampleFactors factors = ExactResampleFactors(c.rate, 30);
    EXPECT_EQ(factors.up, c.up) << c.rate;
    EXPECT_EQ(factors.down, c.down) << c.rate;
  }
  for (const double rate : {0.0, -30.0, std::nan(""), 1.0 / 0.0, 100.0 / 3.0 + 1e-4, M_PI * 10.0}) {
    EXPECT_EQ(testing::ThrownMessage([&] { ExactResampleFactors(rate, 30); }).code, INVALID_SAMPLE_RATE) << rate;
  }
}

TEST(ActigraphyLocation, AcceptsTheWristsAndTheLumbarSpineOnly) {
  const auto run = OpenActivityUnit(10.0, 30, {}, "Lumbar");
  Actigraphy actigraphy(*run->set);
  EXPECT_EQ(actigraphy.detailsPrefix, "/Algorithms/Actigraphy");
  EXPECT_EQ(actigraphy.location, monitors::Unknown);
  EXPECT_NO_THROW(actigraphy.SetLocation(monitors::LumbarSpine));
  EXPECT_EQ(actigraphy.location, monitors::LumbarSpine);
  const Message refused = testing::ThrownMessage([&] { actigraphy.SetLocation(monitors::LeftAnkle); });
  EXPECT_EQ(refused.code, NEEDED_SENSOR_MISSING);
  EXPECT_EQ(refused.origination, "qumo::Actigraphy::SetLocation(const monitors::Location &locationNew)");
  EXPECT_EQ(refused.specificMessage, "Tried to perform actigraphy analysis on an unsupported sensor location " +
                                         monitors::GetLocationString(monitors::LeftAnkle) +
                                         ". Actigraphy is only currently supported on wrist sensors.");
  EXPECT_EQ(actigraphy.location, monitors::LumbarSpine);
  // Accepted but absent: the recording's own requirement message, the location already stored.
  EXPECT_EQ(testing::ThrownMessage([&] { actigraphy.SetLocation(monitors::RightWrist); }).code, NEEDED_SENSOR_MISSING);
  EXPECT_EQ(actigraphy.location, monitors::RightWrist);
}

TEST(ActigraphyLocation, RefusesRatesOutside30To128Hz) {
  for (const int rate : {25, 200}) {
    const auto run = OpenActivityUnit(10.0, rate);
    Actigraphy actigraphy(*run->set);
    EXPECT_EQ(testing::ThrownMessage([&] { actigraphy.SetLocation(monitors::LeftWrist); }).code, INVALID_SAMPLE_RATE)
        << rate;
  }
  for (const int rate : {30, 128}) {
    const auto run = OpenActivityUnit(10.0, rate);
    Actigraphy actigraphy(*run->set);
    EXPECT_NO_THROW(actigraphy.SetLocation(monitors::LeftWrist)) << rate;
  }
}

TEST(ActigraphyCounts, GravityAloneCountsNothingOnTimeBasesOfWholeSeconds) {
  // The sensor's noise (0.001 g a sample) stays far below the dead band, so a
  // wrist at rest counts exactly nothing.
  const auto run = OpenRestingUnit(180.0, 30);
  Actigraphy actigraphy(*run->set);
  actigraphy.SetLocation(monitors::LeftWrist);
  actigraphy.CalculateCounts();
  actigraphy.CalculateMinuteCounts();
  // 5400 samples: D = 1800 decimated samples, N = 180 counts.
  ASSERT_EQ(actigraphy.counts.n_rows, 180u);
  ASSERT_EQ(actigraphy.counts.n_cols, 3u);
  EXPECT_EQ(arma::accu(actigraphy.counts), 0.0);
  ASSERT_EQ(actigraphy.seconds.n_elem, 180u);
  for (arma::uword k = 0; k < 180; ++k) EXPECT_NEAR(actigraphy.seconds(k), k + 0.45, 1e-5) << k;
  const double e0 = run->set->GetInitialEpochDay();
  EXPECT_NEAR((actigraphy.epochDays(0) - e0) * 86400.0, 0.45, 1e-5);
  // t = 179.45: M = 1, F = 34; minute k starts at count 60 k.
  ASSERT_EQ(actigraphy.countsPerMinute.n_rows, 1u);
  ASSERT_EQ(actigraphy.countsPer5s.n_rows, 34u);
  EXPECT_EQ(actigraphy.secondsCountsPerMinute(0), actigraphy.seconds(0));
  EXPECT_EQ(actigraphy.epochDaysCountsPer5s(33), actigraphy.epochDays(165));
}

TEST(ActigraphyCounts, SinusoidsAt30HzEqualTheClosedFormEverySecond) {
  const SinusoidReference reference = LoadSinusoids();
  const auto run = OpenActivityUnit(reference.duration, 30, reference.blocks, "Left Wrist", false);
  Actigraphy actigraphy(*run->set);
  actigraphy.SetLocation(monitors::LeftWrist);
  actigraphy.CalculateCounts();
  for (arma::uword b = 0; b < reference.blocks.size(); ++b) {
    const testing::ActivityBlock& block = reference.blocks[b];
    // Interior seconds, clear of the filters' settling at both edges.
    for (auto k = static_cast<arma::uword>(block.start + 60.0); k + 60.0 < block.start + block.duration; ++k) {
      ASSERT_EQ(actigraphy.counts(k, 0), reference.countsPerSecond(b))
          << block.amplitude << " g at " << block.frequency << " Hz, second " << k;
    }
  }
  // Nothing moves on y and z.
  EXPECT_EQ(arma::accu(actigraphy.counts.cols(1, 2)), 0.0);
}

TEST(ActigraphyCounts, ResampledRatesMatchTheClosedFormPerMinute) {
  const SinusoidReference reference = LoadSinusoids();
  for (const int rate : {128, 100}) {
    const auto run = OpenActivityUnit(reference.duration, rate, reference.blocks, "Right Wrist", false);
    Actigraphy actigraphy(*run->set);
    actigraphy.SetLocation(monitors::RightWrist);
    actigraphy.CalculateCounts();
    actigraphy.CalculateMinuteCounts();
    for (arma::uword b = 0; b < reference.blocks.size(); ++b) {
      const testing::ActivityBlock& block = reference.blocks[b];
      const double expected = 60.0 * reference.countsPerSecond(b);
      for (arma::uword m = 0; m < actigraphy.countsPerMinute.n_rows; ++m) {
        const double start = actigraphy.secondsCountsPerMinute(m);
        if (start < block.start + 60.0 || start + 120.0 > block.start + block.duration) continue;
        EXPECT_NEAR(actigraphy.countsPerMinute(m, 0), expected, 0.005 * expected)
            << rate << " Hz, " << block.amplitude << " g at " << block.frequency << " Hz, minute " << m;
      }
    }
  }
}

TEST(ActigraphyCounts, SizesFollowTheResampledLength) {
  struct SizeCase {
    double seconds;
    int rate;
    arma::uword counts;
  };
  // 1280 samples at 128 Hz: 300 at 30 Hz, 100 at 10 Hz, 10 counts; 6413
  // samples: 1504, 502 and 51.
  for (const SizeCase& c : {SizeCase{10.0, 128, 10}, SizeCase{6413.0 / 128.0, 128, 51}}) {
    const auto run = OpenRestingUnit(c.seconds, c.rate);
    Actigraphy actigraphy(*run->set);
    actigraphy.SetLocation(monitors::LeftWrist);
    actigraphy.CalculateCounts();
    EXPECT_EQ(actigraphy.counts.n_rows, c.counts) << c.seconds;
    EXPECT_EQ(actigraphy.epochDays.n_elem, c.counts) << c.seconds;
    run->Close();
  }
}

TEST(ActigraphyMinuteCounts, NeedAtLeastOneMinuteOfCounts) {
  {
    const auto run = OpenRestingUnit(60.0, 30);  // last count at 59.45 s
    Actigraphy actigraphy(*run->set);
    actigraphy.SetLocation(monitors::LeftWrist);
    actigraphy.CalculateCounts();
    const Message message = testing::ThrownMessage([&] { actigraphy.CalculateMinuteCounts(); });
    EXPECT_EQ(message.code, INSUFFICIENT_RECORDING_DURATION);
    EXPECT_EQ(message.origination, "qumo::Actigraphy::CalculateMinuteCounts()");
    EXPECT_EQ(message.specificMessage,
              "Actigraphy metrics will only be generated if the recording contains at least one minute of data.");
  }
  const auto run = OpenRestingUnit(120.0, 30);  // last count at 119.45 s
  Actigraphy actigraphy(*run->set);
  actigraphy.SetLocation(monitors::LeftWrist);
  actigraphy.CalculateCounts();
  actigraphy.CalculateMinuteCounts();
  EXPECT_EQ(actigraphy.countsPerMinute.n_rows, 0u);
  EXPECT_EQ(actigraphy.countsPer5s.n_rows, 22u);
}

TEST(ActigraphyCounts, DetailsHoldEveryStepOfTheChain) {
  // 0.9 Hz, not 1 Hz: whole cycles of 128 samples would reach +-0.5 g exactly
  // sixty times each way, as only an accelerometer cut off at 0.5 g reads.
  const auto run = OpenActivityUnit(100.0, 128, {{10.0, 60.0, 1, 0.5, 0.9}});
  Actigraphy actigraphy(*run->set);
  actigraphy.SetLocation(monitors::LeftWrist);
  actigraphy.CalculateCounts();
  run->Close();
  const H5::H5File details = testing::OpenForReading(run->DetailsPath());
  const std::string path = "/Algorithms/Actigraphy/Left Wrist";
  for (const std::string stage : {"Raw", "Lowpass", "Bandpass"}) {
    for (const std::string axis : {"x", "y", "z"}) {
      EXPECT_EQ(testing::DataSetDims(details, path + "/" + stage + "/" + axis)[0], 3000u) << stage << axis;
    }
  }
  EXPECT_EQ(testing::DataSetDims(details, path + "/ADC/y")[0], 1000u);
  const std::vector<hsize_t> countDims = testing::DataSetDims(details, path + "/counts");
  EXPECT_EQ(countDims[0] * countDims[1], 300u);
  EXPECT_EQ(testing::DataSetDims(details, path + "/epochDays")[0], 100u);
  const std::vector<double> raw = testing::DataSetDoubles(details, path + "/Raw/z");
  EXPECT_NEAR(raw[5], 1.0, 1e-3);  // in g
}

// A wrist moving without a break for 30 minutes, at `rate` Hz, with its
// stamps from minute 15 on `gapSeconds` later (a sensor switched off and on),
// analysed whole.
struct GapRun {
  std::unique_ptr<testing::LumbarRun> run;
  std::unique_ptr<Actigraphy> actigraphy;
  double dayCountsX = 0.0;  // the day totals of the x axis, summed over the days
  double dayWornMinutes = 0.0;
};

GapRun AnalyseAcrossAGap(int rate, double gapSeconds) {
  testing::ActivitySettings settings;
  settings.duration = 1800.0;
  settings.sampleRate = rate;
  // Along x and y: the wear metrics read the y axis.
  settings.units[0].blocks = {{0.0, 1800.0, 0, 0.5, 1.0}, {0.0, 1800.0, 1, 0.3, 1.5}};
  settings.units[0].steps = {{300.0, 100}, {1200.0, 100}};
  testing::Recording recording = testing::ActivityRecording(settings);
  // With the sensor's noise: sinusoids of whole cycles in samples reach the
  // same level up and down many times, as only a clipped accelerometer reads.
  testing::AddSensorNoise(recording.units[0], 1);
  if (gapSeconds > 0.0) {
    recording.units[0].gaps = {{static_cast<std::size_t>(900 * rate), static_cast<std::uint64_t>(gapSeconds * 1e6)}};
  }
  GapRun result;
  result.run = testing::OpenLumbarRecording(recording, false);
  result.actigraphy = std::make_unique<Actigraphy>(*result.run->set);
  result.actigraphy->SetLocation(monitors::LeftWrist);
  result.actigraphy->Analyze();
  for (const Metric& metric : result.actigraphy->metrics) {
    if (static_cast<int>(metric.code) == 278) result.dayCountsX += arma::accu(metric.values);
    if (static_cast<int>(metric.code) == 354) result.dayWornMinutes += arma::accu(metric.values);
  }
  return result;
}

TEST(ActigraphyGaps, AHoleInTheStampsAddsNoCountsNoWearAndNoSleep) {
  struct Case {
    int rate;
    double gapSeconds;
  };
  for (const Case& c : {Case{30, 600.0}, Case{128, 600.0}, Case{30, kSecondsPerDay}, Case{128, kSecondsPerDay}}) {
    SCOPED_TRACE(std::to_string(c.rate) + " Hz, gap " + std::to_string(c.gapSeconds) + " s");
    const GapRun plain = AnalyseAcrossAGap(c.rate, 0.0);
    const GapRun gap = AnalyseAcrossAGap(c.rate, c.gapSeconds);
    const Actigraphy& a = *gap.actigraphy;
    // The same samples give the same counts; only their times differ, and
    // zero counts fill the hole, one a second.
    const arma::uvec recorded = arma::find(a.countsWithoutSamples == 0);
    ASSERT_TRUE(arma::approx_equal(arma::mat(a.counts.rows(recorded)), plain.actigraphy->counts, "absdiff", 0.0));
    EXPECT_EQ(arma::accu(a.counts), arma::accu(plain.actigraphy->counts));
    EXPECT_NEAR(static_cast<double>(a.counts.n_rows - recorded.n_elem), c.gapSeconds, 1.0);
    // Steps keep their place among the recorded counts.
    const arma::uvec& steps = plain.actigraphy->iSteps;
    ASSERT_GT(steps.n_elem, 100u);
    ASSERT_EQ(a.iSteps.n_elem, steps.n_elem);
    for (arma::uword k = 0; k < steps.n_elem; ++k) {
      EXPECT_EQ(a.iSteps(k), 30 * recorded(steps(k) / 30) + steps(k) % 30) << k;
    }
    EXPECT_NEAR(a.seconds(a.seconds.n_elem - 1) - plain.actigraphy->seconds(plain.actigraphy->seconds.n_elem - 1),
                c.gapSeconds, 0.1);
    EXPECT_GT(plain.dayCountsX, 0.0);
    EXPECT_EQ(gap.dayCountsX, plain.dayCountsX);
    EXPECT_EQ(gap.dayWornMinutes, plain.dayWornMinutes);
    // Every minute wholly inside the hole: no counts, not worn, not asleep.
    arma::uword inside = 0;
    for (arma::uword k = 0; k < a.countsPerMinute.n_rows; ++k) {
      if (a.secondsCountsPerMinute(k) < 901.0 || a.secondsCountsPerMinute(k) + 60.0 > 900.0 + c.gapSeconds) continue;
      ++inside;
      EXPECT_EQ(arma::accu(a.countsPerMinute.row(k)), 0.0) << k;
      EXPECT_EQ(arma::accu(a.weartime.row(k)), 0.0) << k;
      EXPECT_EQ(arma::accu(a.sleepDetected.row(k)), 0u) << k;
    }
    EXPECT_GE(static_cast<double>(inside), c.gapSeconds / 60.0 - 2.0);
  }
}

TEST(ActigraphyGaps, StepsWithinFiveSamplePeriodsLeaveEverySeriesAsItWas) {
  for (const int rate : {30, 128}) {
    SCOPED_TRACE(rate);
    const GapRun plain = AnalyseAcrossAGap(rate, 0.0);
    // Four sample periods late from minute 15 on: no gap.
    const GapRun late = AnalyseAcrossAGap(rate, 4.0 / rate);
    const Actigraphy& a = *late.actigraphy;
    const Actigraphy& b = *plain.actigraphy;
    EXPECT_TRUE(arma::approx_equal(a.countsPerMinute, b.countsPerMinute, "absdiff", 0.0));
    EXPECT_TRUE(arma::approx_equal(a.weartime, b.weartime, "absdiff", 0.0));
    EXPECT_EQ(late.dayCountsX, plain.dayCountsX);
    EXPECT_EQ(late.dayWornMinutes, plain.dayWornMinutes);
  }
}

}  // namespace
}  // namespace qumo

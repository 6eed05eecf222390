// The rotation-test analyser on simulated rotation tests of known motion:
// both wrists turned in turn (the left one with its hand also moving across
// the forearm), seeds 1 to 3, noise-free and noisy; and the two sides written
// together at their shared output paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "foundation/message.h"
#include "hdf/hdf_file.h"
#include "metrics/combined_output_writer.h"
#include "recording/monitor_set.h"
#include "support/gait_recording.h"
#include "support/hdf_read_back.h"
#include "support/motion_simulator_rotation.h"
#include "support/sensor_noise.h"
#include "support/thrown_message.h"
#include "turning/rotation_analyzer.h"

namespace qumo {
namespace {

struct RotationTestCase {
  std::uint64_t seed;
  bool noisy;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of its
// type; without it a failing case would be printed as raw bytes.
void PrintTo(const RotationTestCase& c, std::ostream* out) {
  *out << "seed " << c.seed << (c.noisy ? ", noisy" : ", noise-free");
}

// GoogleTest accepts only letters, digits and underscores in these names and needs them unique, so
// the text of PrintTo with its spaces and hyphen can't serve here. Seed 2 with noise becomes
// "seed2_noisy".
std::string RotationTestCaseName(const ::testing::TestParamInfo<RotationTestCase>& info) {
  return "seed" + std::to_string(info.param.seed) + (info.param.noisy ? "_noisy" : "_clean");
}

// The seed is set in both kinds of case; the sensor errors keep their defaults unless the case is
// noisy.
testing::SimulatedRecording SimulateRotationTest(const RotationTestCase& c) {
  testing::SimulationSettings settings;
  settings.seed = c.seed;
  if (c.noisy) {
    settings.errors = testing::WalkNoise();
  }
  return testing::Simulate(testing::RotationTestScenario(testing::NamedRotationTestSettings()), settings);
}

// Every site other than the left wrist becomes the right wrist, so a foot must be handled before
// this is called, as the test of the variants does.
monitors::Location BodyLocation(testing::SensorSite site) {
  return site == testing::SensorSite::LeftWrist ? monitors::LeftWrist : monitors::RightWrist;
}

// Looks the metric up by its code, so the checks don't depend on the order in the vector. The
// result refers into that vector and is valid only while the vector is unchanged. A missing code
// throws, which fails the test.
const Metric& MetricWithCode(const std::vector<Metric>& metrics, int code) {
  for (const Metric& metric : metrics) {
    if (static_cast<int>(metric.code) == code) return metric;
  }
  throw std::runtime_error("no metric with code " + std::to_string(code));
}

// Values of the rows whose time lies in [first, last] seconds.
std::vector<double> ValuesBetween(const Metric& metric, double first, double last) {
  std::vector<double> values;
  for (arma::uword k = 0; k < metric.values.n_rows; ++k) {
    // Both limits are included, and row k of the times belongs to row k of the values.
    if (metric.times(k) >= first && metric.times(k) <= last) values.push_back(metric.values(k));
  }
  return values;
}

// The analyser's results for the location just analysed against the truth
// of its phase.
void ExpectMatchesTruth(const RotationAnalyzer& analyzer, const testing::RotationTestPhaseTruth& truth, double fs) {
  // An axis and its opposite describe the same line, so the sign of the dot product is dropped
  // here and looked at separately below. The limit of 1.0 keeps a product rounded to just above
  // one from making acos return NaN.
  const double axisError = std::acos(std::min(1.0, std::abs(arma::dot(analyzer.rotationAxis, truth.axis))));
  EXPECT_LT(axisError, 1.0 * kRadiansPerDegree);

  // Every extremum found is a true extremum of the angle, within a sample;
  // every true one of the full-amplitude cycles is found. Nothing is found
  // while the wrist is still. The analyser's sign makes the angle grow on
  // average: with its axis against the true one, its maxima are the true
  // minima.
  const bool sameSense = arma::dot(analyzer.rotationAxis, truth.axis) > 0.0;
  const std::vector<double>& trueMaxima = sameSense ? truth.angleMaxima : truth.angleMinima;
  const std::vector<double>& trueMinima = sameSense ? truth.angleMinima : truth.angleMaxima;
  for (const auto& [found, trueTimes] :
       {std::pair{analyzer.rotationMaxima, trueMaxima}, std::pair{analyzer.rotationMinima, trueMinima}}) {
    ASSERT_FALSE(found.empty());
    for (const unsigned int k : found) {
      // Starting at infinity makes an empty list of true times fail the check instead of passing
      // it.
      double nearest = arma::datum::inf;
      for (const double t : trueTimes) nearest = std::min(nearest, std::abs(k / fs - t));
      EXPECT_LE(nearest, 1.0 / fs) << "extremum at " << k / fs << " s";
    }
    for (const double t : trueTimes) {
      // The two directions differ on purpose: a small extremum on the rise or fall of the envelope
      // may be missed, but one that is found there must still be true.
      if (t < truth.fullStart || t > truth.fullEnd) continue;
      double nearest = arma::datum::inf;
      for (const unsigned int k : found) nearest = std::min(nearest, std::abs(k / fs - t));
      EXPECT_LE(nearest, 1.0 / fs) << "true extremum at " << t << " s";
    }
  }

  // The full-amplitude cycles: rows wholly inside the envelope's plateau.
  const double halfCycle = 0.5 * truth.interval;
  // A row's time is the middle of the stretch it measures, and an interval row spans a whole
  // cycle, half to each side. With a 1 s cycle and a plateau from 3 to 9 s, rows from 3.5 to 8.5 s
  // lie wholly inside.
  const double first = truth.fullStart + halfCycle;
  const double last = truth.fullEnd - halfCycle;
  // Codes 2 to 5 are the angle amplitude, the rate amplitude, the interval and the translation.
  const std::vector<double> amplitudes = ValuesBetween(MetricWithCode(analyzer.metrics, 2), first, last);
  const std::vector<double> rates = ValuesBetween(MetricWithCode(analyzer.metrics, 3), first, last);
  const std::vector<double> intervals = ValuesBetween(MetricWithCode(analyzer.metrics, 4), first, last);
  // Two rows per cycle (descent and ascent, or a maximum and a minimum
  // interval), one for the translation.
  const auto rowsAtLeast = [&](double spacing) {
    // One row is allowed to be lost at the edges of the window: 5 s at a spacing of 0.5 s must
    // give at least 10 - 1 = 9 rows. The lower limit of 1 keeps a negative number out of the
    // unsigned conversion, and makes sure that the loops over the values below have something to
    // check.
    return static_cast<std::size_t>(std::max(1.0, std::floor((last - first) / spacing) - 1.0));
  };
  ASSERT_GE(amplitudes.size(), rowsAtLeast(halfCycle));
  ASSERT_GE(rates.size(), rowsAtLeast(halfCycle));
  ASSERT_GE(intervals.size(), rowsAtLeast(halfCycle));
  // The tolerance is relative: an expected amplitude of 50 may be off by 1.
  for (const double a : amplitudes) EXPECT_NEAR(a, truth.amplitude, 0.02 * truth.amplitude);
  for (const double r : rates) EXPECT_NEAR(r, truth.rateAmplitude, 0.02 * truth.rateAmplitude);
  // Extrema are whole sample indices, so an interval can differ from the truth by a full sample;
  // the 1e-12 absorbs the rounding of that limit.
  for (const double i : intervals) EXPECT_NEAR(i, truth.interval, 1.0 / fs + 1e-12);
  // Without a true translation a relative tolerance would be zero, so the metric is compared only
  // where the phase has one.
  if (truth.translation > 0.0) {
    const std::vector<double> translations = ValuesBetween(MetricWithCode(analyzer.metrics, 5), first, last);
    ASSERT_GE(translations.size(), rowsAtLeast(truth.interval));
    for (const double t : translations) EXPECT_NEAR(t, truth.translation, 0.1 * truth.translation);
  }
}

class RotationTestScenarioCheck : public ::testing::TestWithParam<RotationTestCase> {};

TEST_P(RotationTestScenarioCheck, AxisAmplitudesIntervalsAndTranslationMatchTheTruth) {
  const testing::RotationTestSettings settings = testing::NamedRotationTestSettings();
  const auto run = testing::OpenSimulatedWalk(SimulateRotationTest(GetParam()));
  const double fs = run->monitorSet->sampleRate;
  RotationAnalyzer analyzer(*run->monitorSet);
  // The constructor has already chosen a wrist, before any call of SetLocation.
  EXPECT_EQ(analyzer.location, monitors::LeftWrist);
  for (const testing::RotationTestPhaseTruth& truth : testing::RotationTestTruthOf(settings)) {
    SCOPED_TRACE(monitors::GetLocationString(BodyLocation(truth.site)));
    // One analyser serves both wrists. The location has to be set before Analyze, and the results
    // compared before the next pass replaces them.
    analyzer.SetLocation(BodyLocation(truth.site));
    analyzer.Analyze();
    // An ASSERT inside this helper leaves only the helper, so the other wrist is still analysed
    // after a failure.
    ExpectMatchesTruth(analyzer, truth, fs);
  }
}

INSTANTIATE_TEST_SUITE_P(SeedsAndNoise, RotationTestScenarioCheck,
                         ::testing::Values(RotationTestCase{1, false}, RotationTestCase{2, false},
                                           RotationTestCase{3, false}, RotationTestCase{1, true},
                                           RotationTestCase{2, true}, RotationTestCase{3, true}),
                         RotationTestCaseName);

struct RotationVariantCase {
  const char* name;
  testing::RotationTestPhase phase;
};

// The amplitude is in degrees and the frequency in Hz. A mounting is four numbers of unit length:
// the squares of the first one used below add up to 0.9989, so it is normalised, while {0, 1, 0,
// 0} already has length one. Left out, it is an empty vector.
testing::RotationTestPhase Phase(testing::SensorSite site, double amplitude, double frequency, int cycles,
                                 const arma::vec& mounting = arma::vec()) {
  testing::RotationTestPhase phase;
  phase.site = site;
  phase.amplitude = amplitude;
  phase.frequency = frequency;
  phase.cycles = cycles;
  phase.mounting = mounting;
  return phase;
}

TEST(RotationTestScenario, FeetOtherMountingsAndSlowSmallRotations) {
  const std::vector<RotationVariantCase> cases = {
      {"a foot pitching 20 degrees at 1 Hz", Phase(testing::SensorSite::LeftFoot, 20.0, 1.0, 8)},
      {"a right foot pitching 35 degrees at 2 Hz", Phase(testing::SensorSite::RightFoot, 35.0, 2.0, 12)},
      {"a wrist sensor worn turned on the forearm",
       Phase(testing::SensorSite::LeftWrist, 50.0, 1.3, 10, arma::normalise(arma::vec{0.8, 0.3, -0.4, 0.33}))},
      {"a wrist sensor worn upside down", Phase(testing::SensorSite::RightWrist, 40.0, 1.0, 8, arma::vec{0, 1, 0, 0})},
      {"a slow, small rotation", Phase(testing::SensorSite::RightWrist, 25.0, 0.6, 6)},
  };
  for (const RotationVariantCase& c : cases) {
    SCOPED_TRACE(c.name);
    testing::RotationTestSettings settings;
    // Replaces the whole list of phases, so the truth has exactly one entry, which front() takes
    // below.
    settings.phases = {c.phase};
    testing::SimulationSettings simulation;
    simulation.errors = testing::WalkNoise();
    const auto run = testing::OpenSimulatedWalk(testing::Simulate(testing::RotationTestScenario(settings), simulation));
    RotationAnalyzer analyzer(*run->monitorSet);
    const testing::RotationTestPhaseTruth truth = testing::RotationTestTruthOf(settings).front();
    const bool foot = truth.site == testing::SensorSite::LeftFoot || truth.site == testing::SensorSite::RightFoot;
    // With only a foot sensor the constructor finds no location to check, so for the feet the
    // SetLocation below is what makes the analysis possible.
    EXPECT_EQ(analyzer.noWristOrHandSensor, foot);
    // The feet are mapped here because BodyLocation would turn them into the right wrist.
    const monitors::Location location =
        foot ? (truth.site == testing::SensorSite::LeftFoot ? monitors::LeftFoot : monitors::RightFoot)
             : BodyLocation(truth.site);
    analyzer.SetLocation(location);
    analyzer.Analyze();
    ExpectMatchesTruth(analyzer, truth, run->monitorSet->sampleRate);
    // Feet have identifiers of their own at the same output paths.
    run->output->flush(H5F_SCOPE_GLOBAL);
    EXPECT_TRUE(hdf::H5LinkExists(run->output, "/Measures/Rotation/Rotation Amplitude/values"));
  }
}

TEST(RotationTestScenario, ARecordingShorterThanTheSmoothingKernelIsRefused) {
  testing::RotationTestSettings settings;
  // A single cycle at 2 Hz lasts 0.5 s, and the settings below remove the still time around it, so
  // the signal is too short for the kernel.
  settings.phases = {Phase(testing::SensorSite::LeftWrist, 30.0, 2.0, 1)};
  settings.still = 0.0;
  settings.envelope = 0.2;
  const auto run = testing::OpenSimulatedWalk(testing::Simulate(testing::RotationTestScenario(settings), {}));
  RotationAnalyzer analyzer(*run->monitorSet);
  // A low-pass kernel grows longer as its cutoff falls, so a recording that is too short is
  // reported as a cutoff that is too low.
  EXPECT_EQ(testing::ThrownMessage([&] { analyzer.Analyze(); }).code, KERNEL_FILTER_CUTOFF_FREQUENCY_TOO_LOW);
}

TEST(RotationTestScenario, BothWristsKeepTheirRowsAtTheSharedPaths) {
  const auto run = testing::OpenSimulatedWalk(SimulateRotationTest({1, true}));
  RotationAnalyzer analyzer(*run->monitorSet);
  std::vector<Metric> both;
  std::map<monitors::Location, std::vector<Metric>> bySide;
  for (const monitors::Location side : {monitors::LeftWrist, monitors::RightWrist}) {
    analyzer.SetLocation(side);
    analyzer.Analyze();
    // Copied because the next Analyze replaces the analyser's metrics. The copies are also written
    // again further down, in other combinations.
    bySide[side] = analyzer.metrics;
    both.insert(both.end(), analyzer.metrics.begin(), analyzer.metrics.end());
  }
  // Both sides go into one call, left before right, and that order is the order of the rows
  // expected below.
  WriteCombinedOutput(run->output, both);
  run->output->flush(H5F_SCOPE_GLOBAL);
  run->details->flush(H5F_SCOPE_GLOBAL);
  for (const std::string name : {"Rotation Amplitude", "Rotation Rate Amplitude", "Rotation Intervals"}) {
    SCOPED_TRACE(name);
    const std::string path = "/Measures/Rotation/" + name;
    const std::vector<unsigned long long> locations = testing::DataSetUInt64(*run->output, path + "/locations");
    // The row counts come from the details file, where each wrist has a path of its own, so they
    // don't depend on the combined writing under test.
    const std::size_t left =
        testing::DataSetDoubles(*run->details, "/Metrics/Rotation Analysis/Left Wrist/" + name + "/values").size();
    const std::size_t right =
        testing::DataSetDoubles(*run->details, "/Metrics/Rotation Analysis/Right Wrist/" + name + "/values").size();
    ASSERT_GT(left, 0u);
    ASSERT_GT(right, 0u);
    // Each row carries the identifier of its wrist, 20 for the left and 21 for the right: three
    // left rows and two right ones give 20, 20, 20, 21, 21.
    std::vector<unsigned long long> expected(left, 20);
    expected.insert(expected.end(), right, 21);
    EXPECT_EQ(locations, expected);
    EXPECT_EQ(testing::DataSetDoubles(*run->output, path + "/values").size(), left + right);
    EXPECT_EQ(testing::AttributeDouble(*run->output, path, "nValues"), static_cast<double>(left + right));
  }
  // The right side without a valid row: only the left rows stay, none of the
  // right ones written before.
  std::vector<Metric> rightInvalid = bySide[monitors::RightWrist];
  // A flag other than zero marks a row as invalid, so this invalidates every right row while the
  // values themselves stay in place.
  for (Metric& metric : rightInvalid) metric.validityFlags.ones();
  std::vector<Metric> leftAndInvalidRight = bySide[monitors::LeftWrist];
  leftAndInvalidRight.insert(leftAndInvalidRight.end(), rightInvalid.begin(), rightInvalid.end());
  // Written over the same paths as before, so right rows left from the first writing would show up
  // in the counts below.
  WriteCombinedOutput(run->output, leftAndInvalidRight);
  run->output->flush(H5F_SCOPE_GLOBAL);
  const std::string amplitude = "/Measures/Rotation/Rotation Amplitude";
  const std::vector<unsigned long long> leftOnly = testing::DataSetUInt64(*run->output, amplitude + "/locations");
  // The first metric is the one with code 2, the amplitude; all of its left rows must survive.
  EXPECT_EQ(leftOnly, std::vector<unsigned long long>(bySide[monitors::LeftWrist][0].values.n_rows, 20));
  EXPECT_EQ(testing::DataSetDoubles(*run->output, amplitude + "/values").size(), leftOnly.size());
  // One side alone: "locations" holds its one value only.
  WriteCombinedOutput(run->output, bySide[monitors::RightWrist]);
  run->output->flush(H5F_SCOPE_GLOBAL);
  for (const unsigned long long location :
       testing::DataSetUInt64(*run->output, "/Measures/Rotation/Rotation Amplitude/locations")) {
    EXPECT_EQ(location, 21u);
  }
}

}  // namespace
}  // namespace qumo

#include "balance/sway_analyzer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/message.h"
#include "foundation/units.h"
#include "recording/monitor_set.h"
#include "support/expect_near.h"
#include "support/hdf_read_back.h"
#include "support/monitor_set_fixture.h"
#include "support/motion_simulator_output.h"
#include "support/motion_simulator_sway.h"
#include "support/seeds.h"
#include "support/sensor_noise.h"
#include "support/temp_directory.h"
#include "support/thrown_message.h"

namespace {

constexpr double kSwayRate = 128.0;

// One simulated sway recording opened as an analysis opens it, with output
// and details files; the segment is narrowed to [start, end] seconds.
struct SwayRun {
  SwayRun(const qumo::testing::SwaySettings& settings, const qumo::testing::SimulationSettings& simulation,
          bool withDetails = true, double start = 2.0, double end = 32.0)
      : sway(settings), truth(qumo::testing::SwayTruthOf(settings, kSwayRate)) {
    auto recording = qumo::testing::Simulate(qumo::testing::SwayScenario(settings), simulation);
    // The feet stand still: without noise they would hold one reading, as
    // only a dead sensor does. The trunk stays as simulated, noise-free when
    // the test compares it with the truth.
    for (qumo::testing::SimulatedSensor& sensor : recording.sensors) {
      const bool foot =
          sensor.site == qumo::testing::SensorSite::LeftFoot || sensor.site == qumo::testing::SensorSite::RightFoot;
      if (foot && !(simulation.errors.accelerometerNoise > 0.0)) {
        qumo::testing::AddSensorNoise(sensor, simulation.seed + static_cast<std::uint64_t>(sensor.site));
      }
    }
    input = qumo::testing::WriteAndOpen(folder, "sway.h5", qumo::testing::ToRecording(recording));
    output = qumo::testing::CreateFile(folder, "output.h5");
    if (withDetails) {
      details = qumo::testing::CreateFile(folder, "details.h5");
    }
    monitorSet = std::make_unique<qumo::monitors::MonitorSet>(input, output, details);
    const arma::vec epochDays = monitorSet->GetEpochDays();
    monitorSet->startDelay = start;
    monitorSet->endDelay = settings.duration - end;
    monitorSet->SetSegmentEpochDayStart(epochDays(0) + start / qumo::kSecondsPerDay);
    monitorSet->SetSegmentEpochDayEnd(epochDays(0) + (end - 0.5 / kSwayRate) / qumo::kSecondsPerDay);
    first = static_cast<arma::uword>(std::round(start * kSwayRate));
  }

  // Metrics of one location by code, after the stages up to `stage` ran.
  std::map<int, arma::vec> Values(const std::vector<qumo::Metric>& metrics) const {
    std::map<int, arma::vec> values;
    for (const qumo::Metric& m : metrics) {
      values[static_cast<int>(m.code)] = arma::vec(m.values);
    }
    return values;
  }

  qumo::testing::SwaySettings sway;
  qumo::testing::SwayTruth truth;
  qumo::testing::TempDirectory folder;
  std::shared_ptr<H5::H5File> input;
  std::shared_ptr<H5::H5File> output;
  std::shared_ptr<H5::H5File> details;
  std::unique_ptr<qumo::monitors::MonitorSet> monitorSet;
  arma::uword first = 0;
};

// Runs the stages of Analyze for one location and returns its sway metrics by
// code; the legacy metrics of that location go to `legacy`.
std::map<int, arma::vec> RunStages(SwayRun& run, qumo::SwayAnalyzer& analyzer, qumo::monitors::Location location,
                                   std::map<int, arma::vec>* legacy = nullptr) {
  analyzer.CheckRequirements();
  analyzer.location = location;
  analyzer.metrics.clear();
  analyzer.CalculateLegacyMetrics();
  if (legacy != nullptr) {
    *legacy = run.Values(analyzer.metrics);
  }
  analyzer.DetectDisruptions();
  analyzer.CalculateSwayAngles();
  analyzer.metrics.clear();
  analyzer.location = location;
  analyzer.CalculateMetrics();
  return run.Values(analyzer.metrics);
}

double RootMeanSquare(const arma::vec& x) { return std::sqrt(arma::mean(arma::square(x))); }

// The truth angles of the analysed segment.
arma::mat TruthAngles(const SwayRun& run, arma::uword n) {
  return arma::join_rows(run.truth.coronal.subvec(run.first, run.first + n - 1),
                         run.truth.sagittal.subvec(run.first, run.first + n - 1));
}

double Mean(const arma::vec& v) { return arma::mean(v); }

TEST(SwayAnalyzer, NoiseFreeSwayMetricsFollowTheTruth) {
  SwayRun run(qumo::testing::NamedSwaySettings(), {});
  qumo::SwayAnalyzer analyzer(*run.monitorSet);
  ASSERT_EQ(analyzer.swayLocations,
            (std::vector<qumo::monitors::Location>{qumo::monitors::LumbarSpine, qumo::monitors::Sternum}));
  for (const qumo::monitors::Location location : analyzer.swayLocations) {
    SCOPED_TRACE(qumo::monitors::GetLocationString(location));
    std::map<int, arma::vec> legacy;
    const std::map<int, arma::vec> m = RunStages(run, analyzer, location, &legacy);
    ASSERT_EQ(legacy.size(), 33u);
    ASSERT_EQ(m.size(), 49u);
    EXPECT_NEAR(legacy.at(157)(0), qumo::kRecordingGravity * std::sin(qumo::kRadiansPerDegree) / std::sqrt(2.0),
                0.02 * legacy.at(157)(0));
    const arma::uword n = run.monitorSet->GetNoSamples();
    ASSERT_EQ(analyzer.iUndisturbed.n_elem, n);
    const arma::mat truth = TruthAngles(run, n);
    const arma::mat velocity = arma::diff(truth) * kSwayRate;
    struct Expected {
      int code;
      double value;
    };
    const Expected expected[] = {
        {99, std::sqrt(arma::mean(arma::sum(arma::square(truth), 1)))},
        {100, RootMeanSquare(truth.col(0))},
        {101, RootMeanSquare(truth.col(1))},
        {102, arma::mean(arma::sqrt(arma::sum(arma::square(velocity), 1)))},
        {103, Mean(arma::abs(velocity.col(0)))},
        {104, Mean(arma::abs(velocity.col(1)))},
        {95, 2.4477 * 1.5 / std::sqrt(2.0)},
        {96, 2.4477 * 1.0 / std::sqrt(2.0)},
    };
    for (const Expected& e : expected) {
      SCOPED_TRACE(e.code);
      EXPECT_NEAR(Mean(m.at(e.code)), e.value, 0.02 * e.value);
    }
    // Coronal velocity of A sin(2 pi f t) averages 4 A f.
    EXPECT_NEAR(Mean(m.at(103)), 4.0 * 1.0 * 0.6, 0.02 * 2.4);
    const double coronal = 0.6;
    const double sagittal = 0.8;
    EXPECT_NEAR(Mean(m.at(117)), sagittal, 0.006);
    EXPECT_NEAR(Mean(m.at(118)), coronal, 0.006);
    EXPECT_NEAR(Mean(m.at(119)), sagittal, 0.006);
    EXPECT_NEAR(Mean(m.at(115)), coronal, 0.02);
    EXPECT_NEAR(Mean(m.at(116)), sagittal, 0.02);
    for (const int code : {121, 124, 127}) {
      EXPECT_NEAR(Mean(m.at(code)), coronal, 0.05) << code;
    }
    for (const int code : {122, 125, 128}) {
      EXPECT_NEAR(Mean(m.at(code)), sagittal, 0.05) << code;
    }
    // The two halves average to the whole trial: the details hold the
    // whole-trial combined spectrum's mean frequency.
    const H5::H5File details(run.folder.File("details.h5"), H5F_ACC_RDONLY);
    const std::string group = "/Algorithms/Sway/Locations/" + qumo::monitors::GetLocationString(location);
    EXPECT_NEAR(Mean(m.at(114)), qumo::testing::AttributeDouble(details, group, "fMean"), 1e-12);
    EXPECT_NEAR(Mean(m.at(117)), qumo::testing::AttributeDouble(details, group, "fMax"), 1e-12);
  }
}

// The trend's kernel leaks into the angles within about a second of each end
// of the segment (its ends are normalised by the kernel mass that meets
// data), which widens the range of a segment cut inside steady sway by 5 %.
// Over the whole recording those seconds fall in the fades, so the ranges
// are checked there.
TEST(SwayAnalyzer, RangesFollowTheTruthOverTheWholeRecording) {
  const qumo::testing::SwaySettings settings = qumo::testing::NamedSwaySettings();
  SwayRun run(settings, {}, false, 0.0, settings.duration);
  qumo::SwayAnalyzer analyzer(*run.monitorSet);
  const std::map<int, arma::vec> m = RunStages(run, analyzer, qumo::monitors::LumbarSpine);
  const arma::mat truth = TruthAngles(run, run.monitorSet->GetNoSamples());
  const double r0 = arma::range(truth.col(0));
  const double r1 = arma::range(truth.col(1));
  EXPECT_NEAR(Mean(m.at(105)), std::hypot(r0, r1), 0.02 * std::hypot(r0, r1));
  EXPECT_NEAR(Mean(m.at(106)), r0, 0.02 * r0);
  EXPECT_NEAR(Mean(m.at(107)), r1, 0.02 * r1);
}

TEST(SwayAnalyzer, NoisySwayKeepsAmplitudesAndFrequencies) {
  for (const std::uint64_t seed : qumo::testing::Seeds(3)) {
    SCOPED_TRACE(seed);
    qumo::testing::SimulationSettings simulation;
    simulation.seed = seed;
    simulation.errors = qumo::testing::WalkNoise();
    const qumo::testing::SwaySettings settings = qumo::testing::NamedSwaySettings();
    SwayRun run(settings, simulation, false, 0.0, settings.duration);
    qumo::SwayAnalyzer analyzer(*run.monitorSet);
    const std::map<int, arma::vec> m = RunStages(run, analyzer, qumo::monitors::LumbarSpine);
    ASSERT_EQ(m.size(), 49u);
    const arma::mat truth = TruthAngles(run, run.monitorSet->GetNoSamples());
    // Over the whole recording with its fades: the steady amplitudes for the
    // ellipse's axes, the truth of the same samples for the rest.
    const double expected[][2] = {
        {99, std::sqrt(arma::mean(arma::sum(arma::square(truth), 1)))},
        {100, RootMeanSquare(truth.col(0))},
        {101, RootMeanSquare(truth.col(1))},
        {95, 2.4477 * std::sqrt(arma::var(truth.col(1)))},
        {96, 2.4477 * std::sqrt(arma::var(truth.col(0)))},
        {115, 0.6},
        {116, 0.8},
        {118, 0.6},
        {119, 0.8},
    };
    for (const auto& e : expected) {
      EXPECT_NEAR(Mean(m.at(static_cast<int>(e[0]))), e[1], 0.05 * e[1]) << e[0];
    }
    // A range is the spread of two extreme samples, so the angle noise's
    // extremes add to it: seed 2 widens the coronal range by 5.3 %.
    EXPECT_NEAR(Mean(m.at(106)), arma::range(truth.col(0)), 0.06 * arma::range(truth.col(0)));
    EXPECT_NEAR(Mean(m.at(107)), arma::range(truth.col(1)), 0.06 * arma::range(truth.col(1)));
  }
}

TEST(SwayAnalyzer, InvertedPendulumInclinometerSeesTheHorizontalAcceleration) {
  qumo::testing::SwaySettings settings = qumo::testing::NamedSwaySettings();
  settings.pivotHeight = 0.08;
  SwayRun run(settings, {}, false);
  qumo::SwayAnalyzer analyzer(*run.monitorSet);
  RunStages(run, analyzer, qumo::monitors::LumbarSpine);
  RunStages(run, analyzer, qumo::monitors::Sternum);
  const arma::uword n = run.monitorSet->GetNoSamples();
  const arma::mat truth = TruthAngles(run, n);
  const double w = 2.0 * qumo::kPi * 0.6;
  for (const qumo::monitors::Location location : analyzer.swayLocations) {
    const double height =
        qumo::testing::SwaySensorHeight(location == qumo::monitors::LumbarSpine ? qumo::testing::SensorSite::LumbarSpine
                                                                                : qumo::testing::SensorSite::Sternum);
    // The horizontal acceleration of the sensor, -L w^2 theta, tilts the
    // specific force away from the sensor's lean: the accelerometer's angle
    // is theta (1 + L w^2 / g).
    const double gain = 1.0 + (height - 0.08) * w * w / qumo::kRecordingGravity;
    const double inclinometer = RootMeanSquare(analyzer.inclinometerAngles.at(location).col(0));
    EXPECT_NEAR(inclinometer, gain * RootMeanSquare(truth.col(0)), 0.03 * gain * RootMeanSquare(truth.col(0)))
        << qumo::monitors::GetLocationString(location);
    const double orientation = RootMeanSquare(analyzer.swayAngles.at(location).col(0));
    std::printf(
        "[ figures  ] %s pendulum coronal RMS: truth %.4f, orientation %.4f, inclinometer %.4f (expected %.4f)\n",
        qumo::monitors::GetLocationString(location).c_str(), RootMeanSquare(truth.col(0)), orientation, inclinometer,
        gain * RootMeanSquare(truth.col(0)));
  }
}

}  // namespace

// The sway analyser as its callers meet it: the whole run, its outputs, its
// refusals, disruptions, and the rules for too few undisturbed samples.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "balance/sway_analyzer.h"
#include "foundation/message.h"
#include "foundation/units.h"
#include "recording/monitor_set.h"
#include "support/hdf_read_back.h"
#include "support/monitor_set_fixture.h"
#include "support/motion_simulator_output.h"
#include "support/motion_simulator_sway.h"
#include "support/sensor_noise.h"
#include "support/temp_directory.h"
#include "support/thrown_message.h"

namespace {

// A sway recording (whole, unnarrowed) with the sensors' noise, opened with
// output and, optionally, details files.
struct SwayFiles {
  explicit SwayFiles(const qumo::testing::Scenario& scenario, bool withDetails = true) {
    qumo::testing::SimulationSettings simulation;
    simulation.errors = qumo::testing::SensorNoise();
    const auto recording = qumo::testing::Simulate(scenario, simulation);
    input = qumo::testing::WriteAndOpen(folder, "in.h5", qumo::testing::ToRecording(recording));
    output = qumo::testing::CreateFile(folder, "out.h5");
    if (withDetails) {
      details = qumo::testing::CreateFile(folder, "details.h5");
    }
    // Without details the pointer is still null here, and the monitor set is built with it that
    // way.
    monitorSet = std::make_unique<qumo::monitors::MonitorSet>(input, output, details);
  }
  bool Has(const std::string& file, const std::string& parent, const std::string& name) const {
    // Opens the file again by name, independent of the handles held below, so it also works after
    // a test has released them.
    const H5::H5File f(folder.File(file), H5F_ACC_RDONLY);
    const auto members = qumo::testing::GroupMembers(f, parent);
    return std::find(members.begin(), members.end(), name) != members.end();
  }
  // Members are destroyed in reverse order, so the monitor set and the file handles go before the
  // directory that holds their files.
  qumo::testing::TempDirectory folder;
  std::shared_ptr<H5::H5File> input;
  std::shared_ptr<H5::H5File> output;
  std::shared_ptr<H5::H5File> details;
  std::unique_ptr<qumo::monitors::MonitorSet> monitorSet;
};

std::vector<arma::mat> MetricValues(const std::vector<qumo::Metric>& metrics) {
  std::vector<arma::mat> values;
  for (const qumo::Metric& m : metrics) {
    values.push_back(m.values);
  }
  return values;
}

void ExpectSameValues(const std::vector<arma::mat>& a, const std::vector<arma::mat>& b) {
  // A failed ASSERT leaves only this helper, not the calling test; it keeps the loop from indexing
  // past the shorter list.
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    // The tolerance of zero demands identical values, not merely close ones.
    EXPECT_TRUE(arma::approx_equal(a[i], b[i], "absdiff", 0.0)) << i;
  }
}

TEST(SwayAnalyzerRun, WritesBothFamiliesForBothTrunkSensorsAndRepeatsItself) {
  qumo::testing::SwaySettings settings;
  settings.duration = 16.0;
  SwayFiles files(qumo::testing::SwayScenario(settings));
  qumo::SwayAnalyzer analyzer(*files.monitorSet);
  analyzer.Analyze();
  // The last location's sway metrics remain: 95-113, 138-143, 114-137.
  ASSERT_EQ(analyzer.metrics.size(), 49u);
  EXPECT_EQ(static_cast<int>(analyzer.metrics.front().code), 95);
  // Codes 95 to 113 fill indices 0 to 18, so index 19 opens the group 138 to 143. The group sizes
  // 19, 6 and 24 add up to 49.
  EXPECT_EQ(static_cast<int>(analyzer.metrics[19].code), 138);
  EXPECT_EQ(static_cast<int>(analyzer.metrics.back().code), 137);
  EXPECT_EQ(analyzer.location, qumo::monitors::Sternum);
  const std::vector<arma::mat> first = MetricValues(analyzer.metrics);
  // The same analyser runs twice on purpose: metrics left over from the first run would change the
  // count or the values compared next.
  analyzer.Analyze();
  ExpectSameValues(MetricValues(analyzer.metrics), first);
  for (const std::string location : {"Lumbar Spine", "Sternum"}) {
    EXPECT_TRUE(files.Has("out.h5", "/Data/" + location, "Stabilogram")) << location;
    EXPECT_TRUE(files.Has("out.h5", "/Data/" + location, "StabilogramAcc")) << location;
    EXPECT_TRUE(files.Has("details.h5", "/Algorithms/Sway/Legacy/" + location, "stabilogramAngle")) << location;
    EXPECT_TRUE(files.Has("details.h5", "/Algorithms/Sway/Locations/" + location, "swayAngles")) << location;
    EXPECT_TRUE(files.Has("details.h5", "/Algorithms/Sway/Locations/" + location, "jerkPsds")) << location;
    EXPECT_TRUE(files.Has("details.h5", "/Algorithms/Sway/Disruptions", location)) << location;
    EXPECT_TRUE(files.Has("out.h5", "/Measures/Postural Sway", location)) << location;
  }
}

TEST(SwayAnalyzerRun, MetricsDoNotDependOnTheDetailsFile) {
  qumo::testing::SwaySettings settings;
  settings.duration = 16.0;
  SwayFiles with(qumo::testing::SwayScenario(settings), true);
  SwayFiles without(qumo::testing::SwayScenario(settings), false);
  qumo::SwayAnalyzer a(*with.monitorSet);
  // Both recordings come from equal scenarios and default simulation settings, so the exact
  // comparison relies on the simulated noise repeating itself.
  qumo::SwayAnalyzer b(*without.monitorSet);
  a.Analyze();
  b.Analyze();
  ExpectSameValues(MetricValues(a.metrics), MetricValues(b.metrics));
}

TEST(SwayAnalyzerRun, NoTrunkSensorIsAMissingSensorInBothFiles) {
  SwayFiles files(qumo::testing::StandingStillScenario(
      12.0, {qumo::testing::SensorSite::LeftFoot, qumo::testing::SensorSite::RightFoot}));
  qumo::SwayAnalyzer analyzer(*files.monitorSet);
  // The constructor already chooses the locations, but finding none is not refused until Analyze
  // runs.
  EXPECT_TRUE(analyzer.swayLocations.empty());
  const qumo::Message message = qumo::testing::ThrownMessage([&] { analyzer.Analyze(); });
  EXPECT_EQ(message.code, qumo::NEEDED_SENSOR_MISSING);
  EXPECT_EQ(message.specificMessage,
            "No sensors found for sway analysis.  Sway analysis requires at least one sensor at the lumbar spine or "
            "sternum.");
  EXPECT_TRUE(analyzer.metrics.empty());
  // The test drops its own handles and the monitor set built on them before reading the messages
  // back. The analyser refers to that monitor set and must not be used from here on.
  files.output.reset();
  files.details.reset();
  files.monitorSet.reset();
  EXPECT_TRUE(files.Has("out.h5", "/Messages", "NEEDED_SENSOR_MISSING"));
  EXPECT_TRUE(files.Has("details.h5", "/Messages", "NEEDED_SENSOR_MISSING"));
  EXPECT_FALSE(files.Has("out.h5", "/", "Measures"));
}

TEST(SwayAnalyzerRun, LossOfBalanceWarnsAndStillWritesTheLegacyMetrics) {
  qumo::testing::SwaySettings settings;
  settings.lossOfBalance = true;
  SwayFiles files(qumo::testing::SwayScenario(settings));
  {
    // The inner block ends the analyser before its monitor set is released below.
    qumo::SwayAnalyzer analyzer(*files.monitorSet);
    analyzer.CheckRequirements();
    // Called on its own, the legacy stage works on whatever the location field holds, so the field
    // has to be set first. DetectDisruptions is not called, so the warning expected below cannot
    // come from that stage.
    analyzer.location = qumo::monitors::LumbarSpine;
    analyzer.CalculateLegacyMetrics();
    EXPECT_EQ(analyzer.metrics.size(), 33u);
  }
  files.output.reset();
  files.details.reset();
  files.monitorSet.reset();
  EXPECT_TRUE(files.Has("out.h5", "/Messages", "EXCESSIVE_MOVEMENT_DURING_SWAY"));
}

TEST(SwayAnalyzerRun, FootLiftDisturbsItsMiddleAndNothingFarFromIt) {
  qumo::testing::SwaySettings settings;
  settings.duration = 20.0;
  settings.footLifts.push_back({qumo::testing::SensorSite::LeftFoot, 9.0, 0.8});
  SwayFiles files(qumo::testing::SwayScenario(settings));
  qumo::SwayAnalyzer analyzer(*files.monitorSet);
  analyzer.CheckRequirements();
  analyzer.DetectDisruptions();
  const arma::vec t = files.monitorSet->GetSecondsFromStart();
  ASSERT_EQ(analyzer.bUndisturbed.n_elem, t.n_elem);
  // The lift runs from 9.0 to 9.8 s, so this band stays 0.2 s inside it. The far samples begin 1 s
  // before and after the lift; nothing is asserted in between, which leaves the exact edges of the
  // disturbed stretch free.
  const arma::uvec middle = arma::find(t >= 9.2 && t <= 9.6);
  const arma::uvec far = arma::find(t < 8.0 || t > 10.8);
  EXPECT_TRUE(arma::all(analyzer.bUndisturbed.elem(middle) == 0));
  EXPECT_TRUE(arma::all(analyzer.bUndisturbed.elem(far) == 1));
  // The flags are 0 or 1, so their sum is the number of indices; the two outputs must describe the
  // same samples.
  EXPECT_EQ(analyzer.iUndisturbed.n_elem, arma::accu(analyzer.bUndisturbed));
}

TEST(SwayAnalyzerRun, StillSensorsGetTheLowerThresholdsAndTrunkSensorsMarkNothing) {
  SwayFiles files(qumo::testing::StandingStillScenario(
      12.0, {qumo::testing::SensorSite::LumbarSpine, qumo::testing::SensorSite::LeftFoot}));
  qumo::SwayAnalyzer analyzer(*files.monitorSet);
  analyzer.CheckRequirements();
  analyzer.DetectDisruptions();
  EXPECT_TRUE(arma::all(analyzer.bUndisturbed == 1));
  files.details.reset();
  files.monitorSet.reset();
  const H5::H5File details(files.folder.File("details.h5"), H5F_ACC_RDONLY);
  for (const std::string location : {"Left Foot", "Lumbar Spine"}) {
    const std::string group = "/Algorithms/Sway/Disruptions/" + location;
    EXPECT_EQ(qumo::testing::AttributeDouble(details, group, "earthAccelerationThreshold"), 2.0) << location;
    // The rate threshold is the margin (0.5 rad/s) over the 80th percentile of
    // the still sensor's rate magnitudes, which only its noise makes: for
    // white noise on three axes about 2.2 of its deviations.
    const double rate = qumo::testing::AttributeDouble(details, group, "rotationalVelocityThreshold");
    // Magnitudes are not negative, so their percentile cannot pull the threshold below the margin.
    EXPECT_GE(rate, 0.5) << location;
    // Three deviations leave room above the expected 2.2 for the scatter of a finite recording.
    EXPECT_LT(rate, 0.5 + 3.0 * qumo::testing::kGyroscopeNoise) << location;
  }
}

// The analyser after the stages up to the sway angles on a short sway
// recording, ready for CalculateMetrics with chosen undisturbed samples.
class SwayMetricsRules : public ::testing::Test {
 protected:
  void SetUp() override {
    qumo::testing::SwaySettings settings;
    settings.duration = 30.0;
    files = std::make_unique<SwayFiles>(qumo::testing::SwayScenario(settings), false);
    analyzer = std::make_unique<qumo::SwayAnalyzer>(*files->monitorSet);
    analyzer->CheckRequirements();
    analyzer->DetectDisruptions();
    // The angles are computed once here; the tests then replace the undisturbed samples or the
    // angles and run only the last stage.
    analyzer->CalculateSwayAngles();
    n = files->monitorSet->GetNoSamples();
  }
  // Keeps every `step`-th sample, less the last `drop` of them.
  std::size_t MetricsWith(arma::uword step, arma::uword drop) {
    // Both ends of the range can be included: step 4 gives 0, 4, up to 3836, which is 960 indices.
    arma::uvec kept = arma::regspace<arma::uvec>(0, step, n - 1);
    // The subtraction is unsigned, so drop must not exceed the number of kept samples or the count
    // wraps around.
    kept = kept.head(kept.n_elem - drop);
    // Flags and indices are set together because DetectDisruptions, whose result this replaces,
    // leaves them in agreement.
    analyzer->bUndisturbed.zeros(n);
    analyzer->bUndisturbed.elem(kept).ones();
    analyzer->iUndisturbed = kept;
    // Without this, a call that yields no metrics would return the count of the call before it.
    analyzer->metrics.clear();
    analyzer->location = qumo::monitors::LumbarSpine;
    analyzer->CalculateMetrics();
    return analyzer->metrics.size();
  }
  // Declared before the analyser so that it is destroyed after it, since the analyser works on the
  // monitor set held in here.
  std::unique_ptr<SwayFiles> files;
  std::unique_ptr<qumo::SwayAnalyzer> analyzer;
  arma::uword n = 0;
};

TEST_F(SwayMetricsRules, UndisturbedShareAndSpectrumDurationDecideTheMetrics) {
  ASSERT_EQ(n, 3840u);
  // 960 of 3840 samples are exactly 25 %, 959 fewer.
  EXPECT_EQ(MetricsWith(4, 0), 25u);  // 960 samples: 7.5 s, no spectra
  // One sample below a quarter drops all metrics, not only the spectral ones, so the limit itself
  // still counts as enough.
  EXPECT_EQ(MetricsWith(4, 1), 0u);
  // Exactly 10 s of undisturbed samples (1280) make no spectra, 1281 do.
  EXPECT_EQ(MetricsWith(3, 0), 25u);
  // Every second sample gives 1920; less 639 that is 1281, one sample over 10 s at 128 samples per
  // second.
  EXPECT_EQ(MetricsWith(2, 639), 49u);
}

TEST_F(SwayMetricsRules, AHalfWithoutUndisturbedSamplesEndsLikeTooFew) {
  // Indices 0 to 1919 are half of the samples and last 15 s, which passes both the share and the
  // spectrum limits. The empty result can therefore only come from the second half having no
  // samples.
  arma::uvec firstHalf = arma::regspace<arma::uvec>(0, n / 2 - 1);
  analyzer->bUndisturbed.zeros(n);
  analyzer->bUndisturbed.elem(firstHalf).ones();
  analyzer->iUndisturbed = firstHalf;
  analyzer->location = qumo::monitors::LumbarSpine;
  analyzer->CalculateMetrics();
  EXPECT_TRUE(analyzer->metrics.empty());
}

TEST_F(SwayMetricsRules, AnglesWithoutTwoColumnsOrWithANaNAreRefused) {
  analyzer->location = qumo::monitors::Sternum;
  // A location without an entry is reported as a matrix of 0 columns, not as a failed lookup.
  analyzer->swayAngles.erase(qumo::monitors::Sternum);
  const qumo::Message missing = qumo::testing::ThrownMessage([&] { analyzer->CalculateMetrics(); });
  EXPECT_EQ(missing.code, qumo::INVALID_OBJECT);
  EXPECT_EQ(missing.specificMessage, "The arma matrix swayAngles contained 0 columns. Expected 2 columns.");
  analyzer->location = qumo::monitors::LumbarSpine;
  // A single NaN in one column is enough for the refusal, however many good samples surround it.
  analyzer->swayAngles[qumo::monitors::LumbarSpine](5, 1) = std::numeric_limits<double>::quiet_NaN();
  const qumo::Message nan = qumo::testing::ThrownMessage([&] { analyzer->CalculateMetrics(); });
  EXPECT_EQ(nan.specificMessage, "The sway angles included a NaN.");
  EXPECT_TRUE(analyzer->metrics.empty());
}

TEST_F(SwayMetricsRules, EllipseRotationFollowsTheMajorAxis) {
  // An ellipse traced with semi-axes 2 and 1 degrees, its major axis at the
  // angle from coronal toward sagittal; code 97 is that angle, plus 360 when
  // negative.
  const arma::vec phase =
      arma::regspace<arma::vec>(0, n - 1) * (2.0 * qumo::kPi * 0.4 / 128.0);  // whole cycles in each half
  struct Case {
    double axis;      // degrees
    double rotation;  // code 97, degrees
  };
  // An axis has no direction, so 120 degrees is the same line as -60, which becomes 300 after
  // adding 360. In the same way -45 becomes 315, while 30 is already positive and stays.
  for (const Case& c : {Case{30.0, 30.0}, Case{120.0, 300.0}, Case{-45.0, 315.0}}) {
    SCOPED_TRACE(c.axis);
    const double a = c.axis * qumo::kRadiansPerDegree;
    // At 0.4 Hz each half of 1920 samples holds 6 whole cycles, so cosine and sine average to zero
    // and are uncorrelated there. Both halves then have the same axes, with variances 2 along the
    // major and 0.5 along the minor one.
    const arma::vec major = 2.0 * arma::cos(phase);
    const arma::vec minor = 1.0 * arma::sin(phase);
    // Column 0 is coronal and column 1 sagittal. For 30 degrees the first sample, at phase 0, lies
    // at about (1.73, 1.00), the tip of the major axis.
    analyzer->swayAngles[qumo::monitors::LumbarSpine] =
        arma::join_rows(major * std::cos(a) - minor * std::sin(a), major * std::sin(a) + minor * std::cos(a));
    // Keeps all samples. The helper replaces only the undisturbed samples, the metrics and the
    // location, so the angles planted above survive into the calculation.
    MetricsWith(1, 0);
    ASSERT_EQ(analyzer->metrics.size(), 49u);
    const qumo::Metric& rotation = analyzer->metrics[2];
    ASSERT_EQ(static_cast<int>(rotation.code), 97);
    EXPECT_NEAR(rotation.values(0), c.rotation, 0.01);
    // The two values belong to the two halves of the trial, so each half must find the axis by
    // itself.
    EXPECT_NEAR(rotation.values(1), c.rotation, 0.01);
    // A cosine of amplitude 2 has a deviation of 2 / sqrt(2), so code 95 comes to about 3.46.
    // Dividing the variance by 1919 instead of 1920 moves this by only about 0.0009, which the
    // tolerance just admits.
    EXPECT_NEAR(analyzer->metrics[0].values(0), 2.447746830680816 * 2.0 / std::sqrt(2.0), 1e-3);
  }
}

TEST_F(SwayMetricsRules, ASensorWhoseZAxisIsVerticalHasNoSwayDirections) {
  // Foot sensors lie flat, z up: the frame of the sway angles is undefined.
  analyzer->swayLocations = {qumo::monitors::LeftFoot};
  // SetUp has already filled the angles; clearing them lets the last check show that the refused
  // call stored nothing.
  analyzer->swayAngles.clear();
  const qumo::Message message = qumo::testing::ThrownMessage([&] { analyzer->CalculateSwayAngles(); });
  EXPECT_EQ(message.code, qumo::INVALID_OBJECT);
  EXPECT_NE(message.specificMessage.find("Left Foot"), std::string::npos);
  EXPECT_TRUE(analyzer->swayAngles.empty());
}

TEST(SwayAnalyzerSettings, LocationsAndSettings) {
  SwayFiles files(qumo::testing::StandingStillScenario(12.0, {qumo::testing::SensorSite::Sternum}), false);
  qumo::SwayAnalyzer analyzer(*files.monitorSet);
  EXPECT_EQ(analyzer.swayLocations, std::vector<qumo::monitors::Location>{qumo::monitors::Sternum});
  // Adding a location that is already listed changes nothing. The lumbar spine is appended
  // although this recording has no sensor there, and the list keeps the order of adding.
  analyzer.AddLocation(qumo::monitors::Sternum);
  analyzer.AddLocation(qumo::monitors::LumbarSpine);
  EXPECT_EQ(analyzer.swayLocations,
            (std::vector<qumo::monitors::Location>{qumo::monitors::Sternum, qumo::monitors::LumbarSpine}));
  qumo::SwayAnalyzerSettings bad;
  bad.accelerationThresholdMin = 6.0;
  // The settings are checked in the constructor, so the refusal comes before any stage has run.
  const qumo::Message refused = qumo::testing::ThrownMessage([&] { qumo::SwayAnalyzer(*files.monitorSet, bad); });
  EXPECT_EQ(refused.code, qumo::INVALID_ARGUMENT);
  EXPECT_NE(refused.specificMessage.find("accelerationThresholdMin"), std::string::npos);
}

}  // namespace

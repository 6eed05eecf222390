// Detection on simulated sit-to-stand recordings: false starts, the recorded
// orientation, the sternum gate, the sample-rate check and the settings file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iostream>
#include <limits>
#include <string>
#include <vector>

#include "foundation/message.h"
#include "foundation/units.h"
#include "metrics/metric.h"
#include "numeric/quaternion.h"
#include "recording/monitor_set.h"
#include "support/thrown_message.h"
#include "transitions/postural_transitions_analyzer.h"
#include "transitions/sit_to_stand_run.h"

namespace qumo {
namespace {

// Tells only whether a metric with this code was produced, whatever its values, which may be
// empty.
bool HasMetric(const std::vector<Metric>& metrics, int code) {
  return std::any_of(metrics.begin(), metrics.end(), [&](const Metric& m) { return static_cast<int>(m.code) == code; });
}

// Covers 24 recordings: three seeds, two variants, two attempt heights, each with and without
// noise. An attempt must be counted on the rise that follows it, and that rise must then start at
// the attempt's onset.
TEST(SitToStandFalseStarts, AttemptsOfThreeAndFiveCentimetresAreFoundAtTheirOnset) {
  double largestOnsetError = 0.0;
  for (std::uint64_t seed = 1; seed <= 3; ++seed) {
    for (bool brisk : {false, true}) {
      for (double height : {0.03, 0.05}) {
        for (bool noisy : {false, true}) {
          SCOPED_TRACE("seed " + std::to_string(seed) + (brisk ? " brisk " : " typical ") + std::to_string(height) +
                       (noisy ? " noisy" : " clean"));
          testing::SitToStandSettings settings;
          settings.seed = seed;
          if (brisk) settings = testing::BriskSitToStand(settings);
          // The index counts from zero, so the attempt comes before the third rise, the one
          // checked as element 2 below.
          settings.falseStartBefore = 2;
          settings.falseStartHeight = height;
          const auto run = testing::OpenSitToStand(settings, noisy, false);
          PosturalTransitionsAnalyzer analyzer(*run->set);
          analyzer.Analyze5xSitStand();
          ASSERT_EQ(analyzer.sitToStand.size(), 5u);
          std::size_t rise = 0;
          for (const testing::TransitionTruth& truth : run->truth) {
            // Descents are passed over without advancing the counter, so the counter follows the
            // analyser's list of rises.
            if (truth.kind < 0) continue;
            // The counter moves on here, so the rise number in a failure message counts from one.
            const PosturalTransitionsAnalyzer::Segment& found = analyzer.sitToStand[rise++];
            EXPECT_EQ(found.falseStarts, truth.falseStarts) << "rise " << rise;
            if (truth.falseStarts > 0) {
              // With an attempt counted, the start of the rise is compared with the attempt's
              // onset and not with the rise itself. The limit of 0.05 s is 6.4 samples, so six
              // samples pass and seven fail.
              const double error = std::abs(found.start / 128.0 - truth.attemptOnset);
              EXPECT_LE(error, 0.05);
              largestOnsetError = std::max(largestOnsetError, error);
            }
          }
          EXPECT_EQ(analyzer.sitToStandFalseStarts(2), 1u);
        }
      }
    }
  }
  std::cout << "[ figures  ] largest false-start onset error " << largestOnsetError << " s\n";
}

// Five-times runs with and without a configuration file.
PosturalTransitionsAnalyzer::Segment Transition(const PosturalTransitionsAnalyzer& a, bool rise, std::size_t i) {
  // The index is not checked here, so callers first assert that both lists hold five transitions.
  return rise ? a.sitToStand[i] : a.standToSit[i];
}

// Runs each recording three times: without a settings file, with the recorded orientation switched
// on, and with a value that does not switch it on. The analysers are kept in that order, and the
// indices 0, 1 and 2 below rely on it.
TEST(SitToStandConfiguration, TheRecordedOrientationFindsTheSameTransitions) {
  int largest = 0;
  for (std::uint64_t seed = 1; seed <= 3; ++seed) {
    testing::SitToStandSettings settings;
    settings.seed = seed;
    // Simulated once for each seed, so the three runs get the same data and can differ only
    // through the settings.
    const testing::SimulatedRecording recording = testing::SimulateSitToStand(settings, true);
    std::vector<std::unique_ptr<PosturalTransitionsAnalyzer>> analyzers;
    std::vector<std::unique_ptr<testing::SitToStandRun>> runs;
    for (const std::string& text :
         {std::string(), std::string("useRecordingOrientation=1\n"), std::string("useRecordingOrientation=yes\n")}) {
      runs.push_back(testing::OpenSimulation(recording, false));
      analyzers.push_back(std::make_unique<PosturalTransitionsAnalyzer>(*runs.back()->set));
      // An empty text writes no file and leaves the analyser's path as it was built.
      if (!text.empty()) {
        const std::string path = runs.back()->folder.File("settings.cfg");
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the analyser reads it.
        std::ofstream(path) << text;
        analyzers.back()->configFilePath = path;
      }
      analyzers.back()->Analyze5xSitStand();
    }
    for (const auto& analyzer : analyzers) {
      ASSERT_EQ(analyzer->sitToStand.size(), 5u);
      ASSERT_EQ(analyzer->standToSit.size(), 5u);
    }
    for (bool rise : {true, false}) {
      for (std::size_t i = 0; i < 5; ++i) {
        const auto tracked = Transition(*analyzers[0], rise, i);
        const auto recorded = Transition(*analyzers[1], rise, i);
        // Gathers the largest gap in samples over all seeds for the printed figure. The assertions
        // are the transition counts and the exact match of the third run with the first.
        largest = std::max({largest, std::abs(tracked.start - recorded.start), std::abs(tracked.end - recorded.end)});
        // "yes" is not a true value: the tracker's orientation is used.
        EXPECT_EQ(Transition(*analyzers[2], rise, i).start, tracked.start);
        EXPECT_EQ(Transition(*analyzers[2], rise, i).end, tracked.end);
      }
    }
  }
  std::cout << "[ figures  ] recorded against tracked orientation: largest start or end difference " << largest
            << " samples\n";
}

// The text of a settings file with the two values expected after reading it.
struct SettingsCase {
  std::string name;
  std::string text;
  double minimumStandDisplacement;
  bool useRecordingOrientation;
};

class SitToStandSettingsFile : public ::testing::TestWithParam<SettingsCase> {};

// Numbers are read from their leading part: "0.15m" gives 0.15, and "abc", which has no leading
// number, gives 0.0 and not the default of 0.1.
TEST_P(SitToStandSettingsFile, IsReadAsStrtodReadsIt) {
  testing::TempDirectory folder;
  const std::string path = folder.File("settings.cfg");
  std::ofstream(path) << GetParam().text;
  const PosturalTransitionsSettings settings = PosturalTransitionsSettings::Read(path);
  EXPECT_EQ(settings.minimumStandDisplacement, GetParam().minimumStandDisplacement);
  EXPECT_EQ(settings.useRecordingOrientation, GetParam().useRecordingOrientation);
  // No case sets this key, so each one also shows that a key absent from the file keeps its
  // default.
  EXPECT_EQ(settings.maximumTransitionDuration, 5.0);
}

// Spaces around the equals sign are accepted. The switch is turned on by "1" and "true" but not by
// "yes", and the last case shows two keys that leave the checked values alone. The name becomes
// part of the test's name, so it must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Files, SitToStandSettingsFile,
    ::testing::Values(SettingsCase{"Empty", "", 0.1, false},
                      SettingsCase{"Number", "minimumStandDisplacement = 0.2\n", 0.2, false},
                      SettingsCase{"Word", "minimumStandDisplacement=abc\n", 0.0, false},
                      SettingsCase{"LeadingNumber", "minimumStandDisplacement=0.15m\n", 0.15, false},
                      SettingsCase{"OrientationOne", "useRecordingOrientation=1\n", 0.1, true},
                      SettingsCase{"OrientationTrue", "useRecordingOrientation=true\n", 0.1, true},
                      SettingsCase{"OrientationYes", "useRecordingOrientation=yes\n", 0.1, false},
                      SettingsCase{"IgnoredKeys", "falseStartWindowDuration=9\nmeasurementVariance=2\n", 0.1, false}),
    [](const auto& info) { return info.param.name; });

// An unreadable path is no error and yields the defaults. Validation is a separate call that
// throws, and its message must name the setting at fault.
TEST(SitToStandSettingsFile, AMissingFileGivesTheDefaultsAndANaNIsRefused) {
  const PosturalTransitionsSettings missing = PosturalTransitionsSettings::Read("/nonexistent/settings.cfg");
  EXPECT_EQ(missing.minimumSitDisplacement, -0.1);
  EXPECT_EQ(missing.transitionEndThreshold, 0.95);
  PosturalTransitionsSettings settings;
  settings.transitionStartThreshold = std::numeric_limits<double>::quiet_NaN();
  const Message message = testing::ThrownMessage([&] { settings.Validate(); });
  EXPECT_EQ(message.code, INVALID_ARGUMENT);
  EXPECT_NE(message.specificMessage.find("transitionStartThreshold"), std::string::npos);
}

// The sternum with a gyroscope offset of 0.6 rad/s on one axis.
testing::SimulatedRecording BiasedSternum() {
  testing::SitToStandSettings settings;
  testing::SimulatedRecording recording = testing::SimulateSitToStand(settings, true);
  for (auto& sensor : recording.sensors) {
    // The offset is added to the finished simulation, on every sample of one column, so the
    // movement and its truth stay as they were.
    if (sensor.site == testing::SensorSite::Sternum) sensor.gyroscope.col(1) += 0.6;
  }
  return recording;
}

// Follows a rejected sternum through the run: the flag is cleared, the lean columns stay empty and
// metrics 36 and 41 are not written. The five rises must still be found, so detection does not
// depend on the sternum.
TEST(SitToStandSternumGate, ALargeBiasInFormatFourDropsTheLeanAndWarnsInBothFiles) {
  // The fourth file format is the one whose gyroscope bias is checked. The same recording in
  // format 5 passes unchecked in the next test.
  const auto run = testing::OpenSimulation(BiasedSternum(), true, 4);
  {
    PosturalTransitionsAnalyzer analyzer(*run->set);
    analyzer.Analyze5xSitStand();
    EXPECT_FALSE(analyzer.haveSternum);
    EXPECT_TRUE(analyzer.sitToStandLeanAngles.is_empty());
    EXPECT_TRUE(analyzer.standToSitLeanAngles.is_empty());
    EXPECT_FALSE(HasMetric(analyzer.metrics, 36));
    EXPECT_FALSE(HasMetric(analyzer.metrics, 41));
    EXPECT_EQ(analyzer.sitToStand.size(), 5u);
  }
  // The inner block has already destroyed the analyser, which holds file handles of its own, so
  // closing the run can release the files before they are read.
  run->Close();
  for (const std::string& path : {run->OutputPath(), run->DetailsPath()}) {
    // Comparing whole lists demands exactly one warning in each file, not merely that the text
    // occurs.
    EXPECT_EQ(testing::RecordedTexts(path, "LARGE_BIAS"),
              std::vector<std::string>{"A very large gyroscope bias was detected for the sensor attached to the "
                                       "sternum. You may want to recalibrate the gyroscopes for future recordings. "
                                       "Metrics for the lumbar sensor will not be calculated."});
  }
}

// Feeds the same biased recording in format 5. The sternum stays in use, with one lean angle for
// each of the five rises and no warning in the output.
TEST(SitToStandSternumGate, FormatFiveIsNotCheckedAndKeepsTheLean) {
  const auto run = testing::OpenSimulation(BiasedSternum(), false, 5);
  PosturalTransitionsAnalyzer analyzer(*run->set);
  analyzer.Analyze5xSitStand();
  EXPECT_TRUE(analyzer.haveSternum);
  EXPECT_TRUE(HasMetric(analyzer.metrics, 36));
  EXPECT_TRUE(HasMetric(analyzer.metrics, 41));
  EXPECT_EQ(analyzer.sitToStandLeanAngles.n_elem, 5u);
  run->Close();
  EXPECT_TRUE(testing::RecordedTexts(run->OutputPath(), "LARGE_BIAS").empty());
}

TEST(SitToStandSternumGate, WithoutASternumThereIsNoLean) {
  testing::SitToStandSettings settings;
  testing::SimulatedRecording recording = testing::SimulateSitToStand(settings, true);
  // The sternum is the second sensor of the scenario, after the lumbar one, so this position must
  // follow any change to the order of the sensors.
  recording.sensors.erase(recording.sensors.begin() + 1);
  // Format 4 is chosen because its bias check is active: an absent sternum must not be reported as
  // one with a large bias.
  const auto run = testing::OpenSimulation(recording, true, 4);
  PosturalTransitionsAnalyzer analyzer(*run->set);
  analyzer.Analyze5xSitStand();
  EXPECT_FALSE(analyzer.haveSternum);
  EXPECT_EQ(analyzer.sitToStand.size(), 5u);
  EXPECT_TRUE(analyzer.sitToStandLeanAngles.is_empty());
  EXPECT_FALSE(HasMetric(analyzer.metrics, 36));
  // The segments still exist without a sternum and hold zeros for the lean. The emptiness shows
  // only in the columns and the metrics.
  for (const auto& rise : analyzer.sitToStand) {
    EXPECT_EQ(rise.leanAngle, 0.0);
    EXPECT_TRUE(arma::all(rise.leanAngles == 0.0));
  }
  run->Close();
  EXPECT_TRUE(testing::RecordedTexts(run->OutputPath(), "LARGE_BIAS").empty());
}

// A sample rate given to the analyser and whether detection must refuse it.
struct RateCase {
  std::string name;
  double effectiveRate;
  bool refused;
};

class SitToStandSampleRate : public ::testing::TestWithParam<RateCase> {};

// A rate 0.04 Hz above 128 is accepted and one 0.06 Hz above is refused, so the limit lies between
// the two.
TEST_P(SitToStandSampleRate, MustBeWithinAFiftiethOfAHertz) {
  testing::SitToStandSettings settings;
  settings.repetitions = 1;
  const auto run = testing::OpenSitToStand(settings, false, false);
  PosturalTransitionsAnalyzer analyzer(*run->set);
  // The rate is changed after the analyser is built, so the refusal has to come from detection and
  // not from the constructor.
  run->set->effectiveSampleRate = GetParam().effectiveRate;
  if (GetParam().refused) {
    const Message message = testing::ThrownMessage([&] { analyzer.FindTransitions(); });
    EXPECT_EQ(message.code, INVALID_SAMPLE_RATE);
    EXPECT_EQ(message.origination, "qumo::PosturalTransitionsAnalyzers::FindTransitions()");
    // The message ends with the rate to one decimal, so 128.06 appears as 128.1. Only that ending
    // is compared.
    const std::string rate = std::isnan(GetParam().effectiveRate) ? "nan" : "128.1";
    EXPECT_EQ(message.specificMessage.substr(message.specificMessage.size() - rate.size()), rate);
  } else {
    analyzer.FindTransitions();
    // The filtered velocity has one value for each sample of the recording, which lets segment
    // bounds index it directly.
    EXPECT_EQ(analyzer.vVerticalFiltered.n_elem, run->set->GetNoSamples());
  }
}

// NaN needs its own case because each ordered comparison with it is false, so a test for a
// difference above the limit would let it through.
INSTANTIATE_TEST_SUITE_P(Rates, SitToStandSampleRate,
                         ::testing::Values(RateCase{"JustInside", 128.04, false}, RateCase{"JustOutside", 128.06, true},
                                           RateCase{"NaN", std::numeric_limits<double>::quiet_NaN(), true}),
                         [](const auto& info) { return info.param.name; });

// Calls detection twice on one analyser, changing only the test type: 0 for the five-times test
// and 1 for timed up and go.
TEST(SitToStandDetection, TheTwoTestsRemoveDifferentTrends) {
  testing::SitToStandSettings settings;
  settings.repetitions = 2;
  const auto run = testing::OpenSitToStand(settings, false, false);
  PosturalTransitionsAnalyzer analyzer(*run->set);
  analyzer.testType = 0;
  analyzer.FindTransitions();
  // A copy is taken because the second detection replaces the filtered velocity.
  const arma::vec fiveTimes = analyzer.vVerticalFiltered;
  EXPECT_EQ(analyzer.sitToStand.size(), 2u);
  EXPECT_EQ(analyzer.standToSit.size(), 2u);
  analyzer.testType = 1;
  analyzer.FindTransitions();
  // One sample differing by more than 0.001 is enough to show that the test type reaches the trend
  // filter.
  EXPECT_GT(arma::abs(fiveTimes - analyzer.vVerticalFiltered).max(), 1e-3);
}

}  // namespace
}  // namespace qumo

namespace qumo {
namespace {

// Each kept transition overlaps its true one, starts within half a second of
// it, and the median displacement error is at most 10 %.
void ExpectTheTrueTransitions(const PosturalTransitionsAnalyzer& analyzer,
                              const std::vector<testing::TransitionTruth>& truth) {
  // A failed assertion leaves only this helper, not the calling test, but it comes before the
  // indexing that needs five entries in each list.
  ASSERT_EQ(analyzer.sitToStand.size(), 5u);
  ASSERT_EQ(analyzer.standToSit.size(), 5u);
  std::size_t rise = 0;
  std::size_t descent = 0;
  arma::vec displacementErrors(truth.size());
  for (std::size_t i = 0; i < truth.size(); ++i) {
    const testing::TransitionTruth& t = truth[i];
    // The truth mixes rises and descents in time order while the analyser keeps two lists, so each
    // kind has its own counter.
    const auto& found = t.kind > 0 ? analyzer.sitToStand[rise++] : analyzer.standToSit[descent++];
    EXPECT_LT(found.start / 128.0, t.end);
    EXPECT_GT(found.end / 128.0, t.start);
    EXPECT_LE(std::abs(found.start / 128.0 - t.start5), 0.5);
    displacementErrors(i) = std::abs(found.displacement - t.displacement) / std::abs(t.displacement);
  }
  // One median covers rises and descents together, ten errors in all, so a few poor displacements
  // do not fail the test.
  EXPECT_LE(arma::median(displacementErrors), 0.10);
}

// A quarter or half turn (or a small tilt) of the lumbar sensor about one of
// its own axes, relative to the usual mounting.
struct MountingTurn {
  std::string name;
  // Must have unit length, since it is scaled only by the sine of the half angle. Otherwise the
  // quaternion would not describe a pure rotation.
  arma::vec axis;
  double degrees;
};

class SitToStandMountings : public ::testing::TestWithParam<MountingTurn> {};

TEST_P(SitToStandMountings, TheLumbarSensorMayBeWornTurned) {
  testing::SitToStandSettings settings;
  testing::Scenario scenario = testing::SitToStandScenario(settings);
  // A rotation quaternion takes half the angle. For 180 degrees about the second axis the half
  // angle is 90 degrees, which gives (0, 0, 1, 0) with the scalar part first.
  const double half = 0.5 * GetParam().degrees * kRadiansPerDegree;
  const arma::vec turn = arma::join_cols(arma::vec{std::cos(half)}, std::sin(half) * GetParam().axis);
  // The turn is the right-hand factor, so it acts about the sensor's own axes before the usual
  // mounting is applied. Swapping the factors would turn it about other axes. Sensor 0 of the
  // scenario is the lumbar one.
  scenario.sensors[0].mounting = MultiplyQuaternions(testing::SensorMounting(testing::SensorSite::LumbarSpine), turn);
  const auto run = testing::OpenSimulation(Simulate(scenario, testing::NoisySensors(settings.seed)), false);
  PosturalTransitionsAnalyzer analyzer(*run->set);
  analyzer.Analyze5xSitStand();
  // The truth comes from the settings because a run opened from a simulation carries none. Turning
  // the sensor changes its readings but not the movement.
  ExpectTheTrueTransitions(analyzer, testing::SitToStandTruthOf(settings));
}

INSTANTIATE_TEST_SUITE_P(Turns, SitToStandMountings,
                         ::testing::Values(MountingTurn{"UpsideDown", arma::vec{0.0, 1.0, 0.0}, 180.0},
                                           MountingTurn{"Sideways", arma::vec{1.0, 0.0, 0.0}, 90.0},
                                           MountingTurn{"Tilted", arma::vec{0.0, 0.0, 1.0}, 15.0}),
                         [](const auto& info) { return info.param.name; });

// Here 585 s are plain sitting, about 75,000 samples at 128 Hz. The five pairs must still be found
// with nothing false in the rest, at the same tolerances as in a short recording.
TEST(SitToStandLongRecording, FiveRisesWithinTenMinutesOfSitting) {
  testing::SitToStandSettings settings;
  settings.leadSitting = 300.0;
  settings.trailSitting = 285.0;
  const auto run = testing::OpenSitToStand(settings, true, false);
  PosturalTransitionsAnalyzer analyzer(*run->set);
  analyzer.Analyze5xSitStand();
  ExpectTheTrueTransitions(analyzer, run->truth);
  const double trialTruth = run->truth.back().end95 - run->truth.front().start5;
  EXPECT_NEAR(analyzer.trialDuration, trialTruth, 0.1);
}

}  // namespace
}  // namespace qumo

/*
 * Tests the sway analysis from its separate steps, reorientation and fall detection, up to whole
 * runs on matrices and on a recording file. Synthetic accelerations with known tilt and sway go
 * in, and the measures, traces, log text or thrown codes are compared with stored references or
 * values worked out by hand. Expected sample counts follow from the 128 Hz rate: one second of
 * delay removes 128 rows. The file tests simulate a recording in their fixture before each run.
 */
#include "balance/sway_analysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "foundation/message.h"
#include "foundation/units.h"
#include "support/expect_near.h"
#include "support/hdf_read_back.h"
#include "support/log_capture.h"
#include "support/monitor_set_fixture.h"
#include "support/motion_simulator_output.h"
#include "support/reference_matrices.h"
#include "support/scratch_file.h"
#include "support/sensor_noise.h"
#include "support/temp_directory.h"
#include "support/thrown_message.h"

namespace {

constexpr double kAnalysisRate = 128.0;
constexpr double kStandardGravity = 9.81;

// The input of make_sway_analysis.py: a sensor tilted 10 degrees forward
// whose trunk sways 1 degree at 0.6 Hz and 1.5 degrees at 0.8 Hz.
arma::mat TiltedSwayAccelerometer() {
  // Kept apart from kStandardGravity because the stored references belong to this input; another
  // value would shift every measure compared with them.
  const double g = 9.806;
  const arma::uword n = 4096;
  const arma::vec t = arma::regspace<arma::vec>(0, n - 1) / kAnalysisRate;
  const arma::vec c = qumo::kRadiansPerDegree * 1.0 * arma::sin(2.0 * qumo::kPi * 0.6 * t);
  const arma::vec s =
      qumo::kRadiansPerDegree * 1.5 * arma::sin(2.0 * qumo::kPi * 0.8 * t + 0.4) + 10.0 * qumo::kRadiansPerDegree;
  // Columns are vertical, medial-lateral, anterior-posterior, unlike ConstantChannels below, which
  // puts the vertical last.
  arma::mat acc(n, 3);
  acc.col(0) = -g * arma::cos(c) % arma::cos(s) + 0.02 * arma::sin(2.0 * qumo::kPi * 1.7 * t);
  // The slow ramp adds a drift that reaches about 0.32 after 32 seconds.
  acc.col(1) = g * arma::sin(c) + 0.01 * t;
  acc.col(2) = g * arma::cos(c) % arma::sin(s);
  return acc;
}

// Gives 0, 16, 32 and so on; 3840 rows yield 240 indices ending at 3824. rows must be at least 1,
// because the unsigned rows - 1 would wrap at zero.
arma::uvec EverySixteenth(arma::uword rows) { return arma::regspace<arma::uvec>(0, 16, rows - 1); }

TEST(SwayAnalysis, NumpyReImplementationGivesTheSameMeasures) {
  const qumo::testing::ReferenceMatrices reference("balance/reference/sway_analysis.txt");
  const arma::mat acc = TiltedSwayAccelerometer();
  struct Case {
    const char* name;
    std::vector<qumo::StillPeriod> periods;
  };
  // The name is also part of the reference keys. The first case supplies a still period for the
  // orientation, the second leaves the list empty and so takes the initial seconds.
  for (const Case& c : {Case{"still", {{0, 300}}}, Case{"initial", {}}}) {
    SCOPED_TRACE(c.name);
    qumo::sway::analysisResults results;
    EXPECT_EQ(qumo::sway::AnalyzeSwayData(acc, kAnalysisRate, nullptr, results, true, c.periods, 1.0, 1.0), 0);
    qumo::testing::ExpectNearRelative(qumo::sway::LegacyValues(results),
                                      arma::vec(reference[std::string("values_") + c.name]), 1e-9);
    // The delays take 128 samples from each end, so 4096 becomes 3840. This is an ASSERT because
    // the row selection below would index out of range on a shorter result.
    ASSERT_EQ(results.stabilogramAngle.n_rows, 3840u);
    const arma::uvec rows = EverySixteenth(3840);
    qumo::testing::ExpectNear(arma::mat(results.stabilogramAngle.rows(rows)),
                              reference[std::string("stabilogram_angle_") + c.name], 1e-9);
    qumo::testing::ExpectNear(arma::mat(results.stabilogramAcceleration.rows(rows)),
                              reference[std::string("stabilogram_acc_") + c.name], 1e-9);
  }
}

// Rows of a constant acceleration (medial-lateral, anterior-posterior,
// vertical), n samples.
arma::mat ConstantChannels(const arma::vec& mean, arma::uword n) {
  arma::mat m(n, 3);
  // Assigning to each_row needs a row vector, hence the transpose; mean must have three elements.
  m.each_row() = mean.t();
  return m;
}

TEST(SwayAnalysis, ReorientTurnsTheStillMeanToTheVertical) {
  const double g = kStandardGravity;
  const double tilt = 10.0 * qumo::kRadiansPerDegree;
  const double phi = 0.3;
  struct Case {
    arma::vec mean;
    arma::vec expected;
  };
  // The inputs are already upright, tilted 10 degrees forward, and tilted 0.3 rad sideways. In the
  // last case the 0.3 rad tilt comes out as 0.6 rad.
  const Case cases[] = {
      {{0.0, 0.0, -g}, {0.0, 0.0, -g}},
      {{0.0, g * std::sin(tilt), -g * std::cos(tilt)}, {0.0, 0.0, -g}},
      {{g * std::sin(phi), 0.0, -g * std::cos(phi)}, {0.0, 0.0, -g}},
      // A positive vertical mean keeps the formulas: the tilt doubles.
      {{g * std::sin(phi), 0.0, g * std::cos(phi)}, {g * std::sin(2.0 * phi), 0.0, g * std::cos(2.0 * phi)}},
  };
  for (const Case& c : cases) {
    const arma::mat m = ConstantChannels(c.mean, 400);
    const arma::mat r = qumo::sway::Reorient(m.col(0), m.col(1), m.col(2), kAnalysisRate, {{10, 300}});
    qumo::testing::ExpectNear(arma::vec(arma::mean(r, 0).t()), c.expected, 1e-12);
  }
}

// Channels whose medial-lateral value is `level` inside [first, last] and 0
// elsewhere, vertical -g: the reoriented medial-lateral mean over a segment
// is 0 only when that segment was the reference.
double MedialLateralMeanAfterReorient(arma::uword n, arma::uword first, arma::uword last,
                                      const std::vector<qumo::StillPeriod>& periods) {
  // With the filled segment as reference, its mean direction (1, 0, -9.81) is turned to the
  // vertical and the result is 0. With a reference whose medial-lateral mean is 0 nothing is
  // turned and the result stays 1.
  arma::mat m = ConstantChannels({0.0, 0.0, -kStandardGravity}, n);
  m.col(0).subvec(first, last).fill(1.0);
  // Set after the fill, so a segment reaching n - 1 would lose its constant value; callers must
  // keep last below that.
  m.col(0)(n - 1) = -0.5;
  const arma::mat r = qumo::sway::Reorient(m.col(0), m.col(1), m.col(2), kAnalysisRate, periods);
  return arma::mean(r.col(0).subvec(first, last));
}

// Period ends are inclusive: 500 to 627 is 128 samples, exactly one second at 128 Hz, and 500 to
// 628 is 129. In the equal pair both periods hold 200 samples but only the first carries the
// offset, so choosing the later one would give 1 instead of 0. The run without periods fills 0 to
// 383, which is three seconds.
TEST(SwayAnalysis, ReorientChoosesTheLongestStillPeriodOfMoreThanOneSecond) {
  // A period of exactly one second is refused, one sample more is used.
  {
    qumo::testing::LogCapture log(4);
    EXPECT_NE(MedialLateralMeanAfterReorient(1000, 500, 627, {{500, 627}}), 0.0);
    EXPECT_TRUE(log.Contains("Could not find still period in data for sensor orientation."));
  }
  qumo::testing::ExpectNear(MedialLateralMeanAfterReorient(1000, 500, 628, {{500, 628}}), 0.0, 1e-12);
  // Of two equal periods the earlier one serves.
  qumo::testing::ExpectNear(MedialLateralMeanAfterReorient(1000, 100, 299, {{100, 299}, {600, 799}}), 0.0, 1e-12);
  // Without still periods: the first three seconds, or the whole signal.
  qumo::testing::ExpectNear(MedialLateralMeanAfterReorient(3840, 0, 383, {}), 0.0, 1e-12);
  // 256 samples are two seconds, less than the three normally taken. The raised last sample moves
  // the mean from 0.2 to about 0.2016, so the result is 0 only if the reference reaches the very
  // end.
  arma::mat shortSignal = ConstantChannels({0.2, 0.0, -kStandardGravity}, 256);
  shortSignal(255, 0) = 0.6;
  const arma::mat r =
      qumo::sway::Reorient(shortSignal.col(0), shortSignal.col(1), shortSignal.col(2), kAnalysisRate, {});
  qumo::testing::ExpectNear(arma::mean(r.col(0)), 0.0, 1e-12);
}

TEST(SwayAnalysis, ReorientRefusesChannelsItCannotUse) {
  const arma::vec a(10, arma::fill::ones);
  EXPECT_EQ(qumo::testing::ThrownMessage([&] { qumo::sway::Reorient(a, a, arma::vec(9), 128.0, {}); }).code,
            qumo::INVALID_ARGUMENT);
  EXPECT_EQ(qumo::testing::ThrownMessage([&] {
              qumo::sway::Reorient(arma::vec(), arma::vec(), arma::vec(), 128.0, {});
            }).code,
            qumo::INVALID_ARGUMENT);
  // The period ends at 250, past the last index 199. At 10 Hz its 151 samples last about 15
  // seconds, so it cannot be passed over as too short.
  const arma::vec b(200, arma::fill::ones);
  EXPECT_EQ(qumo::testing::ThrownMessage([&] {
              qumo::sway::Reorient(b, b, b, 10.0, {{100, 250}});
            }).code,
            qumo::INVALID_ARGUMENT);
}

// 3000 samples of unit-variance alternation, the middle third scaled.
arma::vec ThirdsSignal(double middleScale) {
  arma::vec x(3000);
  for (arma::uword i = 0; i < x.n_elem; ++i) {
    x(i) = (i % 2 == 0) ? 1.0 : -1.0;
  }
  // A third of 3000 is taken here as 999 samples: 0 to 998, 999 to 1997 and 1998 to 2996. That
  // leaves three samples over, which the fall test below relies on.
  x.subvec(999, 1997) *= middleScale;
  return x;
}

TEST(SwayAnalysis, CheckForFallsWarnsWhenOneThirdSpreadsFiveTimesMore) {
  struct Case {
    double scale;
    bool warns;
  };
  // The limit is strict: a ratio of exactly 5 stays quiet and 5.01 warns. It works in both
  // directions, since at 0.19 the outer thirds spread about 5.3 times more than the middle one.
  for (const Case& c : {Case{1.0, false}, Case{5.0, false}, Case{5.01, true}, Case{0.19, true}}) {
    SCOPED_TRACE(c.scale);
    // A new file for each case, so a group written by an earlier case cannot be mistaken for a
    // warning from this one.
    qumo::testing::ScratchFile output;
    qumo::sway::CheckForFalls(ThirdsSignal(c.scale), output.handle());
    const H5::H5File file = output.Reopen();
    const auto groups = qumo::testing::GroupMembers(file, "/");
    const bool written = std::find(groups.begin(), groups.end(), "Messages") != groups.end();
    EXPECT_EQ(written, c.warns);
  }
  // The last samples after the three thirds are not examined.
  arma::vec x = ThirdsSignal(1.0);
  // Values this large would dominate the spread of the last third if they were counted in it.
  x.tail(3).fill(1e6);
  qumo::testing::LogCapture log(4);
  qumo::sway::CheckForFalls(x, nullptr);
  // Has to come before the next call: the same capture also receives the warning that call is
  // expected to log.
  EXPECT_FALSE(log.Contains("Loss of balance"));
  qumo::sway::CheckForFalls(ThirdsSignal(10.0), nullptr);
  EXPECT_TRUE(log.Contains("Loss of balance or excessive movement detected during trial."));
}

TEST(SwayAnalysis, DelaysTrimTheSignalAfterReorientation) {
  // 3840 samples less one second at each end leave 3584. The duration counts the intervals between
  // samples, hence 3583 / 128.
  const arma::mat acc = TiltedSwayAccelerometer().rows(0, 3839);
  qumo::sway::analysisResults results;
  qumo::sway::AnalyzeSwayData(acc, kAnalysisRate, nullptr, results, true, {}, 1.0, 1.0);
  EXPECT_EQ(results.stabilogramAngle.n_rows, 3584u);
  EXPECT_EQ(results.stabilogramAcceleration.n_rows, 3584u);
  EXPECT_DOUBLE_EQ(results.duration, 3583.0 / 128.0);
}

TEST(SwayAnalysis, UnusableDelaysAndShortSignalsAreCodedFailures) {
  // 1280 samples, exactly ten seconds, so delays of 6 and 5 overlap and an end delay of 10 removes
  // everything.
  const arma::mat acc = TiltedSwayAccelerometer().rows(0, 1279);
  struct Case {
    arma::mat input;
    double startDelay, endDelay;
    qumo::MessageCode code;
  };
  // The last three rows separate kinds of failure. A delay of 9.97 s is about 1276 samples, too
  // few remain, and the duration code is due. Twenty samples put the frequency bins 6.4 Hz apart,
  // so the first one above zero already lies beyond 3.5 Hz. Two columns are a malformed matrix,
  // not a short recording.
  const Case cases[] = {
      {acc, -1.0, 0.0, qumo::INVALID_ARGUMENT},
      {acc, 0.0, -0.5, qumo::INVALID_ARGUMENT},
      {acc, 6.0, 5.0, qumo::INVALID_ARGUMENT},
      {acc, 0.0, 10.0, qumo::INVALID_ARGUMENT},
      {acc, 9.97, 0.0, qumo::INSUFFICIENT_RECORDING_DURATION},             // 4 samples left
      {acc.rows(0, 19), 0.0, 0.0, qumo::INSUFFICIENT_RECORDING_DURATION},  // no bin in 0.15-3.5 Hz
      {acc.cols(0, 1), 0.0, 0.0, qumo::INVALID_ARGUMENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.startDelay);
    qumo::sway::analysisResults results;
    const qumo::Message message = qumo::testing::ThrownMessage([&] {
      qumo::sway::AnalyzeSwayData(c.input, kAnalysisRate, nullptr, results, false, {}, c.startDelay, c.endDelay);
    });
    EXPECT_EQ(message.code, c.code);
  }
  // Repeats the overlapping delays to pin the message text, which the loop above does not compare.
  const qumo::Message delays = qumo::testing::ThrownMessage([&] {
    qumo::sway::analysisResults results;
    qumo::sway::AnalyzeSwayData(acc, kAnalysisRate, nullptr, results, false, {}, 6.0, 5.0);
  });
  EXPECT_EQ(delays.specificMessage, "The start and end delays leave no samples to analyse.");
}

TEST(SwayAnalysis, UpsideDownSensorNegatesTheVerticalNotTheMedialLateralChannel) {
  arma::mat acc = TiltedSwayAccelerometer();
  qumo::sway::analysisResults down;
  qumo::sway::analysisResults up;
  {
    qumo::testing::LogCapture log(2);
    qumo::sway::AnalyzeSwayData(acc, kAnalysisRate, nullptr, down, false, {}, 0.0, 0.0);
    EXPECT_FALSE(log.Contains("worn upside down"));
  }
  // Half a turn about z reverses the other two axes and leaves column 2 alone; the resting
  // vertical goes from about -9.7 to +9.7.
  acc.col(0) *= -1.0;
  acc.col(1) *= -1.0;  // the same motion seen by a sensor turned about its z axis
  qumo::testing::LogCapture log(2);
  qumo::sway::AnalyzeSwayData(acc, kAnalysisRate, nullptr, up, false, {}, 0.0, 0.0);
  EXPECT_TRUE(log.Contains("The Lumbar monitor may have been worn upside down. Rotating data set."));
  // Both runs describe one motion, so the acceleration traces must agree, signs included.
  qumo::testing::ExpectNear(up.stabilogramAcceleration, down.stabilogramAcceleration, 1e-12);
}

// Only the lumbar and left foot sensors are recorded. The failure test depends on this: the foot
// is present but not accepted, the sternum is accepted but absent.
class SwayAnalysisFile : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto scenario = qumo::testing::StandingStillScenario(
        12.0, {qumo::testing::SensorSite::LumbarSpine, qumo::testing::SensorSite::LeftFoot});
    // A still subject's sensors give their noise, not one reading held.
    qumo::testing::SimulationSettings settings;
    settings.errors = qumo::testing::SensorNoise();
    const auto simulation = qumo::testing::Simulate(scenario, settings);
    input_ = qumo::testing::WriteAndOpen(folder_, "standing.h5", qumo::testing::ToRecording(simulation));
  }
  // Declared before input_ so that it is destroyed after it, and the fixture lets go of the open
  // file before the folder object ends.
  qumo::testing::TempDirectory folder_;
  std::shared_ptr<H5::H5File> input_;
};

TEST_F(SwayAnalysisFile, AnalysesTheTrunkSensorOfTheWholeRecording) {
  qumo::sway::analysisResults results;
  EXPECT_EQ(qumo::sway::AnalyzeSwayFile(input_, nullptr, results, true, 1.0, 1.0, qumo::monitors::LumbarSpine), 0);
  // Twelve seconds are 1536 samples; the two delays leave 1280, which span 1279 intervals, or
  // about 9.99 seconds.
  EXPECT_NEAR(results.duration, (12.0 * 128.0 - 256.0 - 1.0) / 128.0, 1e-12);
  // A still subject: no sway after detrending, only the part of the sensor's
  // white noise that passes the low-pass, below the noise itself.
  EXPECT_LT(results.accRms, qumo::testing::kAccelerometerNoise);
}

TEST_F(SwayAnalysisFile, OtherLocationsFailAfterTheRequirementCheck) {
  qumo::sway::analysisResults results;
  // The foot sensor is in the recording, so this failure can only come from the location itself.
  const qumo::Message foot = qumo::testing::ThrownMessage(
      [&] { qumo::sway::AnalyzeSwayFile(input_, nullptr, results, true, 0.0, 0.0, qumo::monitors::LeftFoot); });
  EXPECT_EQ(foot.code, qumo::INVALID_ARGUMENT);
  EXPECT_EQ(foot.specificMessage,
            "This sway analysis algorithm requires specifying the lumbar or sternum.  The location passed to the "
            "function did not match either");
  // The sternum passes the location check and fails later, on the data, which is why the code
  // differs from the one for the foot.
  const qumo::Message missing = qumo::testing::ThrownMessage(
      [&] { qumo::sway::AnalyzeSwayFile(input_, nullptr, results, true, 0.0, 0.0, qumo::monitors::Sternum); });
  EXPECT_EQ(missing.code, qumo::NEEDED_SENSOR_MISSING);
}

}  // namespace

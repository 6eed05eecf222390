/*
 * Sets up the rotation test for one limb sensor and runs its stages in a fixed order. The
 * constructor validates the settings, picks a location and checks its sensors; Analyze then
 * derives the rotation signals, the translation, the turning points and the metrics, and writes
 * them. The stages hand their results on through members of the object rather than return values,
 * so each run works on what the stages before it left for the current location. Apart from that
 * path, a repeatable synthetic gyroscope signal can stand in when no wrist or hand sensor was
 * found.
 */
#include "turning/rotation_analyzer.h"

#include <cmath>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <utility>

#include "foundation/message.h"
#include "foundation/settings_check.h"
#include "metrics/analysis_stages.h"
#include "numeric/euler_angles.h"
#include "recording/monitor_set.h"
#include "recording/requirement.h"
#include "turning/wrist_or_hand.h"

namespace qumo {
namespace {

// Seed of the synthetic gyroscope signal: results repeat from run to run.
constexpr std::uint64_t kSyntheticSignalSeed = 20150;
// The synthetic signal: 15 s of a 5 Hz rotation of amplitude pi^2/36 rad/s
// about z, with white noise of 1e-4 rad/s, then turned to a random axis.
constexpr double kSyntheticSeconds = 15.0;
constexpr double kSyntheticAngularFrequency = 10.0 * kPi;
// About 0.274 rad/s. Divided by the angular frequency of 10 pi it gives an angle of pi / 360 rad,
// so the synthetic limb swings half a degree to either side.
constexpr double kSyntheticAmplitude = kPi * kPi / 36.0;
constexpr double kSyntheticNoise = 0.0001;

}  // namespace

void RotationAnalyzerSettings::Validate() const {
  const SettingsCheck check("qumo::RotationAnalyzerSettings::Validate()");
  check.Positive("sampleRate", sampleRate);
  check.NotNegative("rateThresholdFloor", rateThresholdFloor);
  check.NotNegative("thresholdFactor", thresholdFactor);
  check.Positive("cutoffStep", cutoffStep);
  // With the defaults, 45 passes of 0.25 Hz lower the cut-off from 12.25 to 1.0 Hz, which the
  // check below accepts; 49 passes would reach 0 and be refused.
  check.AtLeast("maxSmoothingPasses", maxSmoothingPasses, 1);
  // The lowest cut-off of the smoothing search must stay above 0.
  check.Holds(initialCutoff - maxSmoothingPasses * cutoffStep > 0.0, "initialCutoff", initialCutoff,
              "above maxSmoothingPasses times cutoffStep");
  check.Inside("smoothedReduction", smoothedReduction, 0.0, 1.0);
  check.Inside("nudgableReduction", nudgableReduction, 0.0, 1.0);
  check.Positive("integrationCutoff", integrationCutoff);
  check.Positive("intervalOutlierFactor", intervalOutlierFactor);
}

RotationAnalyzer::RotationAnalyzer(monitors::MonitorSet& monitorSet, RotationAnalyzerSettings settingsNew)
    : Algorithm(monitorSet), settings(std::move(settingsNew)) {
  // Comes before the sensor check, which already uses the sample rate from the settings.
  settings.Validate();
  rotationRateThreshold = settings.rateThresholdFloor;
  const std::optional<monitors::Location> limb = FirstWristOrHand(monitorSet);
  // Fixed at construction: a later change of location does not reset it, and GetRotationalVelocity
  // chooses between recorded and synthetic data by it.
  noWristOrHandSensor = !limb;
  if (limb) {
    location = *limb;
    // Needs the location set just above. Called from a constructor, this virtual call runs this
    // class's own version, not an override in a derived class.
    CheckRequirements();
  }
  detailsPrefix = "/Algorithms/Rotation Analysis";
}

void RotationAnalyzer::CheckRequirements() {
  monitorSet.CheckRequirements(
      {monitors::Requirement::At(location).Inertial().WithOrientation().ExactRate(settings.sampleRate)});
}

void RotationAnalyzer::Analyze() {
  static const std::string kFunctionName = "qumo::RotationAnalyzer::Analyze()";
  AnalysisStages stages(*this, kFunctionName, "", StageFailures::MessagesOnly);
  stages.Run(settings, [&] {
    // The order follows the data: the rate extrema need the smoothed rates and the threshold, the
    // angle extrema need the rate extrema and the angle, and the metrics need all of these and the
    // translation. Too few extrema do not stop the run, so the metrics and writing stages still
    // follow.
    stages.Stage("Rotation Signal", [&] { PerformRotationAnalysis(); });
    stages.Stage("Translation", [&] { CalculateTranslation(); });
    stages.Stage("Rate Extrema", [&] { FindRotationRateExtrema(); });
    stages.Stage("Rotation Extrema", [&] { FindRotationExtrema(); });
    stages.Stage("Metrics", [&] { CalculateMetrics(); });
    stages.Stage("Writing", [&] {
      WriteMetricsToDetails("", false);
      WriteHaldenOutput();
    });
  });
}

arma::mat RotationAnalyzer::GetRotationalVelocity() {
  static const std::string kFunctionName = "qumo::RotationAnalyzer::GetRotationalVelocity()";
  const double fs = monitorSet.sampleRate;
  arma::mat gyroscope;
  arma::uword expectedRows = 0;
  if (!noWristOrHandSensor) {
    gyroscope = monitorSet.GetSensorData(location, monitors::Gyroscope);
    expectedRows = monitorSet.GetNoSamples();
  } else {
    expectedRows = static_cast<arma::uword>(kSyntheticSeconds * fs);
    // Seeded anew on each call, so repeated calls return the same signal. The noise is drawn row
    // by row before the quaternion; changing that order would change both.
    std::mt19937_64 generator(kSyntheticSignalSeed);
    std::normal_distribution<double> normal(0.0, 1.0);
    gyroscope.set_size(expectedRows, 3);
    for (arma::uword r = 0; r < expectedRows; ++r) {
      for (arma::uword c = 0; c < 3; ++c) {
        gyroscope(r, c) = kSyntheticNoise * normal(generator);
      }
    }
    for (arma::uword r = 0; r < expectedRows; ++r) {
      gyroscope(r, 2) = kSyntheticAmplitude * std::cos(kSyntheticAngularFrequency * static_cast<double>(r) / fs);
    }
    arma::vec q(4);
    for (arma::uword k = 0; k < 4; ++k) {
      q(k) = normal(generator);
    }
    // Four independent normal values scaled to unit length give a rotation drawn evenly from all
    // orientations. Without the scaling the quaternion would not describe a pure rotation.
    q /= arma::norm(q);
    const arma::mat turn = QuaternionToCosineMatrix(q, true);
    gyroscope = gyroscope * turn.t();  // each row v becomes R v
  }
  AssertCondition(gyroscope.n_cols == 3, kFunctionName, outputFile, detailsFile, INVALID_OBJECT);
  AssertCondition(gyroscope.n_rows == expectedRows, kFunctionName, outputFile, detailsFile, INVALID_OBJECT);
  return gyroscope;
}

}  // namespace qumo

// The ankle gait analyser's class: construction, sensor requirements, the
// stage driver and the names of sides and details groups.
#include "ankle_gait/ankle_track.h"

#include <cmath>

#include "foundation/message.h"
#include "foundation/number_to_string.h"
#include "foundation/settings_check.h"
#include "metrics/analysis_stages.h"
#include "recording/monitor_set.h"
#include "recording/requirement.h"

namespace qumo {

namespace {

constexpr double kRequiredSampleRate = 128.0;    // Hz; the step templates are sampled at it
constexpr double kMinimumSegmentDuration = 3.0;  // s

// Shared by all sensors: CheckRequirements uses it unchanged for the two ankles and relaxes it
// with Optional() for the others, so the exact rate is asked of those too.
monitors::Requirement AnkleRequirement(monitors::Location location) {
  return monitors::Requirement::At(location).Inertial().WithOrientation().StartTimeChecked().ExactRate(
      kRequiredSampleRate);
}

}  // namespace

// For each minimum and maximum pair, the lower limit is checked on its own first and then compared
// with the upper one, which gets its own lower bound that way.
void AnkleTrackSettings::Validate() const {
  const SettingsCheck check("qumo::AnkleTrackSettings::Validate()");
  check.Positive("templateCutoffFrequency", templateCutoffFrequency);
  check.Positive("maximumExpectedStepInterval", maximumExpectedStepInterval);
  // Only finiteness is asked here, so zero or a negative floor is accepted.
  check.Finite("initialMaximumFloor", initialMaximumFloor);
  check.Within("initialMinimaQuantile", initialMinimaQuantile, 0.0, 1.0);
  check.Within("initialMaximaQuantile", initialMaximaQuantile, 0.0, 1.0);
  check.Positive("initialTransitionFactor", initialTransitionFactor);
  check.Positive("initialDetectionFactor", initialDetectionFactor);
  check.NotNegative("initialMinimumSeparation", initialMinimumSeparation);
  check.Positive("templateDepthFactor", templateDepthFactor);
  check.Positive("templateDetectionCap", templateDetectionCap);
  check.Positive("templateTransitionFactor", templateTransitionFactor);
  // Together with the next check this keeps the share above 0 and up to 1, so that 1 lets every
  // step teach the next pass.
  check.Positive("templateBestShare", templateBestShare);
  check.AtMost("templateBestShare", templateBestShare, 1.0);
  check.AtLeast("templateMinimumBestSteps", templateMinimumBestSteps, 1);
  check.AtLeast("templatePasses", templatePasses, 1);
  // The template error divides by the spreads, so a floor of zero would let an axis that is
  // constant over the steps cause a division by zero.
  check.Positive("templateMinimumSigma", templateMinimumSigma);
  check.Positive("eventCutoffFrequency", eventCutoffFrequency);
  check.Positive("trackerAccelerometerCutoffFrequency", trackerAccelerometerCutoffFrequency);
  check.Positive("trackerAccelerometerSigmaCutoffFrequency", trackerAccelerometerSigmaCutoffFrequency);
  check.NotNegative("trackerGyroscopeNoise", trackerGyroscopeNoise);
  check.NotNegative("minimumStanceToMaximum", minimumStanceToMaximum);
  check.NotNegative("minimumMaximumToStance", minimumMaximumToStance);
  check.NotNegative("minimumStanceToStance", minimumStanceToStance);
  check.Ordered("minimumStanceToStance", minimumStanceToStance, "maximumStanceToStance", maximumStanceToStance);
  check.Positive("maximumHeightChange", maximumHeightChange);
  check.NotNegative("minimumPositionChange", minimumPositionChange);
  check.Ordered("minimumPositionChange", minimumPositionChange, "maximumPositionChange", maximumPositionChange);
  check.Positive("maximumBankChange", maximumBankChange);
  check.Positive("maximumElevationChange", maximumElevationChange);
  check.Positive("maximumHeadingChange", maximumHeadingChange);
  check.NotNegative("minimumStepToStep", minimumStepToStep);
  check.Ordered("minimumStepToStep", minimumStepToStep, "maximumStepToStep", maximumStepToStep);
  check.NotNegative("minimumToeOffToMidSwing", minimumToeOffToMidSwing);
  check.Ordered("minimumToeOffToMidSwing", minimumToeOffToMidSwing, "maximumToeOffToMidSwing", maximumToeOffToMidSwing);
  check.NotNegative("minimumMidSwingToContact", minimumMidSwingToContact);
  check.Ordered("minimumMidSwingToContact", minimumMidSwingToContact, "maximumMidSwingToContact",
                maximumMidSwingToContact);
  // Unlike the other lower limits this one may be negative, which tolerates a toe off of the other
  // leg slightly before the contact.
  check.Finite("minimumContactToToeOff", minimumContactToToeOff);
  check.Ordered("minimumContactToToeOff", minimumContactToToeOff, "maximumContactToToeOff", maximumContactToToeOff);
}

AnkleTrackSamples AnkleTrackSamples::Of(const AnkleTrackSettings& settings, double sampleRate) {
  AnkleTrackSamples samples;
  // Returning before any conversion keeps a bad rate from being reported as a fault of the setting
  // being converted.
  if (!(std::isfinite(sampleRate) && sampleRate > 0.0)) {
    return samples;
  }
  const SettingsCheck check("qumo::AnkleTrackSamples::Of()");
  // Half of the truncated whole interval is the truncated half interval
  // (trunc(x / 2) = trunc(trunc(x) / 2) for x >= 0).
  samples.stepSearchHalfWindow = check.Samples("maximumExpectedStepInterval", settings.maximumExpectedStepInterval,
                                               sampleRate, SampleRounding::Truncate) /
                                 2;
  // The default 0.15 s at 128 Hz is 19.2 samples, truncated to 19.
  samples.initialMinimumSeparation = check.Samples("initialMinimumSeparation", settings.initialMinimumSeparation,
                                                   sampleRate, SampleRounding::Truncate);
  // The default 0.3 s at 128 Hz is 38.4 samples, truncated to 38.
  samples.minimumStepToStep =
      check.Samples("minimumStepToStep", settings.minimumStepToStep, sampleRate, SampleRounding::Truncate);
  return samples;
}

AnkleTrack::AnkleTrack(monitors::MonitorSet& monitorSet) : Algorithm(monitorSet), sides{Left, Right} {
  // Assigned in the body because the member is inherited, and an initialiser list cannot name a
  // base class's member.
  detailsPrefix = "/Algorithms/AnkleTrack";
}

monitors::Location AnkleTrack::GetMonitorLocation(Side side) {
  return side == Left ? monitors::LeftAnkle : monitors::RightAnkle;
}

std::string AnkleTrack::GetSideString(Side side) {
  static const std::map<Side, std::string> texts{{Left, "Left"}, {Right, "Right"}};
  const auto found = texts.find(side);
  // An enum with a fixed underlying type can hold values that are not among its enumerators, so
  // the lookup can miss.
  if (found == texts.end()) {
    Raise("qumo::AnkleTrack::GetSideString()", UNDEVELOPED_FUNCTIONALITY,
          "Tried to find a string for a side that is not yet implemented: ");
  }
  return found->second;
}

// Multiplying a column vector turns it counter-clockwise for a positive angle: at a quarter turn
// (1, 0) becomes (0, 1).
arma::mat GetSubjectFrameRotation(double angle) {
  const double c = std::cos(angle);
  const double s = std::sin(angle);
  return arma::mat{{c, -s}, {s, c}};
}

DetailsGroup AnkleTrack::StageGroup(int stage, const std::string& title) const {
  return StageDetailsGroup(*this, stage, title);
}

// Stage 5 with folder "000" gives "<prefix>/05 Title/Left Ankle/000" for the left side; an empty
// folder ends the path at the ankle.
DetailsGroup AnkleTrack::SideGroup(int stage, const std::string& title, Side side, const std::string& folder) const {
  const DetailsGroup group = StageGroup(stage, title).Child(GetSideString(side) + " Ankle");
  return folder.empty() ? group : group.Child(folder);
}

void AnkleTrack::CheckRequirements() {
  static const std::string kFunctionName = "qumo::AnkleTrack::CheckRequirements()";
  std::vector<monitors::Requirement> requirements{AnkleRequirement(monitors::LeftAnkle),
                                                  AnkleRequirement(monitors::RightAnkle)};
  // The ankles are skipped because they are already in the list as mandatory, and the optional
  // entry must not be added beside them.
  for (monitors::Location location : monitorSet.GetValidLocations()) {
    if (location == monitors::LeftAnkle || location == monitors::RightAnkle) {
      continue;
    }
    // WithRadio gets false for the lumbar sensor and true for every other optional location.
    requirements.push_back(AnkleRequirement(location).Optional().WithRadio(location != monitors::LumbarSpine));
  }
  monitorSet.CheckRequirements(requirements);

  const double duration = monitorSet.GetDuration();
  // The comparison is strict, so a segment of exactly 3 s, 384 samples at 128 Hz, is accepted.
  if (duration < kMinimumSegmentDuration) {
    Raise(kFunctionName, INSUFFICIENT_RECORDING_DURATION,
          "The gait analysis algorithm for ankles requires that the recording be at least 3 seconds in duration. "
          "This recording was " +
              NumberToString<double>("%3.1f", duration) + ".");
  }
}

// The stages communicate through the members of this object: each reads what earlier ones left
// there, so their order is part of the algorithm. The number passed to a stage is its place in the
// list, counted from 1 at Requirements, and names its details group. Inserting a stage therefore
// means renumbering those after it.
void AnkleTrack::Analyze() {
  AnalysisStages stages(*this, "qumo::AnkleTrack::Analyze()", "ankleTrack", StageFailures::MessagesOnly);
  // Handed over as a callable so that the conversion runs inside Run, once the settings are
  // checked, and not here.
  const auto convert = [&] { samples = AnkleTrackSamples::Of(settings, monitorSet.sampleRate); };
  stages.Run(settings, convert, [&] {
    stages.Stage("Requirements", [&] { CheckRequirements(); });
    stages.Stage("Initial Detection", [&] { DetectInitialSteps(2); });
    stages.Stage("Template Detection", [&] { DetectTemplateSteps(3); });
    // Not a stage of its own, but it has to run before Orientation Tracking: it sets the variance
    // scale handed to the tracker and returns the folder name that stages 5 to 7 use for their
    // details.
    const std::string folder = RecordTrackerParameter(stages.Root().Child("Optimization"));
    stages.Stage("Step Event Detection", [&] { DetectStepEvents(4); });
    stages.Stage("Orientation Tracking", [&] { TrackOrientation(5, folder); });
    stages.Stage("Earth Acceleration", [&] { EstimateEarthAcceleration(6, folder); });
    stages.Stage("Step Trajectories", [&] { EstimateStepTrajectories(7, folder); });
    stages.Stage("Walk Distance", [&] { EstimateWalkDistance(8); });
    // Mid-swing is the largest forward velocity of a swing, so the trajectories must exist by now.
    // The empty folder leaves out the parameter set's level in the details.
    stages.Stage("Mid-Swing Detection", [&] { FindMidSwingEvents(9, ""); });
    stages.Stage("Next Steps", [&] { FindNextSteps(10); });
    stages.Stage("Step Problems", [&] { FindStepProblems(11); });
    // The temporal limits include the times from toe off to mid-swing and from mid-swing to
    // contact, so the mid-swing events must be set first.
    stages.Stage("Temporal Problems", [&] { FindTemporalProblems(12); });
    stages.Stage("Step Problem Output", [&] { WriteStepProblems(13); });
    stages.Stage("Stride Pairs", [&] { FindStridePairs(14); });
    stages.Stage("Metrics", [&] { CalculateMetrics(15); });
    // Comes last, so a stage that throws leaves the metrics unwritten.
    stages.Stage("Output", [&] { WriteHaldenOutput(); });
  });
}

std::string AnkleTrack::RecordTrackerParameter(const DetailsGroup& optimization) {
  // The analyser's one tuning parameter, recorded with its parameter set.
  const arma::vec parameters{2.0};
  const unsigned int parameterSet = 0;
  // Zero-padded to three digits, so set 0 becomes "000".
  const std::string folder = NumberToString<unsigned int>("%03u", parameterSet);
  optimization.Attribute("nValues", double(parameters.n_elem));
  optimization.Attribute("parameter", "Accelerometer Variance Scale", false);
  // Replaces whatever the caller put in the member, so a value of one's own only lasts when the
  // stages are run by hand.
  accelerometerVarianceScale = parameters(0);
  // Stored under the same name as the folder, so that the details in a folder can be matched to
  // the value that produced them.
  optimization.Child("Values").Attribute(folder, parameters(0));
  return folder;
}

}  // namespace qumo

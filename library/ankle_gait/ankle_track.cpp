// The ankle gait analyser's class: construction, sensor requirements, the
// stage driver and the names of sides and details groups.
#include "ankle_gait/ankle_track.h"

#include <cmath>

#include "foundation/log.h"
#include "foundation/message.h"
#include "foundation/number_to_string.h"
#include "hdf/hdf_attributes.h"
#include "recording/monitor_set.h"
#include "recording/requirement.h"

namespace qumo {

namespace {

constexpr double kRequiredSampleRate = 128.0;    // Hz; the step templates are sampled at it
constexpr double kMinimumSegmentDuration = 3.0;  // s

monitors::Requirement AnkleRequirement(monitors::Location location) {
  monitors::Requirement requirement;
  requirement.location = location;
  requirement.accelerometer = true;
  requirement.gyroscope = true;
  requirement.orientation = true;
  requirement.startTimeCheck = true;
  requirement.exactSampleRate = true;
  requirement.sampleRate = kRequiredSampleRate;
  return requirement;
}

}  // namespace

AnkleTrack::AnkleTrack(monitors::MonitorSet& monitorSet) : Algorithm(monitorSet), sides{Left, Right} {
  detailsPrefix = "/Algorithms/AnkleTrack";
}

monitors::Location AnkleTrack::GetMonitorLocation(Side side) {
  return side == Left ? monitors::LeftAnkle : monitors::RightAnkle;
}

std::string AnkleTrack::GetSideString(Side side) {
  static const std::map<Side, std::string> texts{{Left, "Left"}, {Right, "Right"}};
  const auto found = texts.find(side);
  if (found == texts.end()) {
    Raise("qumo::AnkleTrack::GetSideString()", UNDEVELOPED_FUNCTIONALITY,
          "Tried to find a string for a side that is not yet implemented: ");
  }
  return found->second;
}

arma::mat GetSubjectFrameRotation(double angle) {
  const double c = std::cos(angle);
  const double s = std::sin(angle);
  return arma::mat{{c, -s}, {s, c}};
}

std::string AnkleTrack::StageGroup(int stage, const std::string& title) const {
  return detailsPrefix + "/" + NumberToString<unsigned int>("%02u", static_cast<unsigned int>(stage)) + title;
}

std::string AnkleTrack::SideGroup(int stage, const std::string& title, Side side, const std::string& folder) const {
  std::string group = StageGroup(stage, title) + "/" + GetSideString(side) + " Ankle";
  if (!folder.empty()) {
    group += "/" + folder;
  }
  return group;
}

void AnkleTrack::CheckRequirements() {
  static const std::string kFunctionName = "qumo::AnkleTrack::CheckRequirements()";
  std::vector<monitors::Requirement> requirements{AnkleRequirement(monitors::LeftAnkle),
                                                  AnkleRequirement(monitors::RightAnkle)};
  for (monitors::Location location : monitorSet.GetValidLocations()) {
    if (location == monitors::LeftAnkle || location == monitors::RightAnkle) {
      continue;
    }
    monitors::Requirement optional = AnkleRequirement(location);
    optional.optional = true;
    optional.radio = location != monitors::LumbarSpine;
    requirements.push_back(optional);
  }
  monitorSet.CheckRequirements(requirements);

  const double duration = monitorSet.GetDuration();
  if (duration < kMinimumSegmentDuration) {
    Raise(kFunctionName, INSUFFICIENT_RECORDING_DURATION,
          "The gait analysis algorithm for ankles requires that the recording be at least 3 seconds in duration. "
          "This recording was " +
              NumberToString<double>("%3.1f", duration) + ".");
  }
}

void AnkleTrack::Analyze() {
  static const std::string kFunctionName = "qumo::AnkleTrack::Analyze()";
  QUMO_LOG_INFO << "Entering " << kFunctionName;
  try {
    if (detailsFile) {
      hdf::WriteH5Attribute(detailsFile, detailsPrefix + "/ankleTrackStartedProcessing", 1.0);
    }
    CheckRequirements();
    DetectInitialSteps(2);
    DetectTemplateSteps(3);

    // The analyser's one tuning parameter, recorded with its parameter set.
    const arma::vec parameters{2.0};
    const unsigned int parameterSet = 0;
    const std::string folder = NumberToString<unsigned int>("%03u", parameterSet);
    if (detailsFile) {
      hdf::WriteH5Attribute(detailsFile, detailsPrefix + "/Optimization/nValues", double(parameters.n_elem));
      hdf::WriteH5Attribute(detailsFile, detailsPrefix + "/Optimization/parameter", "Accelerometer Variance Scale",
                            false);
    }
    accelerometerVarianceScale = parameters(0);
    if (detailsFile) {
      hdf::WriteH5Attribute(detailsFile, detailsPrefix + "/Optimization/Values/" + folder, parameters(0));
    }

    DetectStepEvents(4);
    TrackOrientation(5, folder);
    EstimateEarthAcceleration(6, folder);
    EstimateStepTrajectories(7, folder);
    EstimateWalkDistance(8);
    FindMidSwingEvents(9, "");
    FindNextSteps(10);
    FindStepProblems(11);
    FindTemporalProblems(12);
    WriteStepProblems(13);
    FindStridePairs(14);
    CalculateMetrics(15);
    WriteHaldenOutput();
    if (detailsFile) {
      hdf::WriteH5Attribute(detailsFile, detailsPrefix + "/ankleTrackFinishedProcessing", 1.0);
    }
  } catch (const Message& message) {
    QUMO_LOG_ERROR << kFunctionName << " caught an qumo::Message. Rethrowing.";
    throw Message(message);
  }
  QUMO_LOG_INFO << "Leaving  " << kFunctionName;
}

}  // namespace qumo

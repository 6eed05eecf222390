/*
 * Loads and checks the detection settings, states which sensors the analysis needs, and turns the
 * found transitions into result columns. The constructor runs the requirement check, so a
 * recording that fails it is turned away before detection starts. ConvertSegments reads
 * sitToStand, standToSit and haveSternum, so detection must have filled them first, and it has to
 * run again whenever the lists change.
 */
#include "transitions/postural_transitions_analyzer.h"

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "foundation/log.h"
#include "foundation/message.h"
#include "foundation/settings_check.h"
#include "foundation/units.h"
#include "recording/analysis_setup.h"
#include "recording/monitor_set.h"
#include "recording/requirement.h"

namespace qumo {
PosturalTransitionsSettings PosturalTransitionsSettings::Read(const std::string& path) {
  PosturalTransitionsSettings settings;
  if (path.empty()) {
    return settings;
  }
  QUMO_LOG_DEBUG << "Parsing configuration file: " << path;
  const std::map<std::string, std::string> values = ParseConfig(path);
  // The field's current value goes in as the fallback, which is how a key missing from the file
  // leaves the default in place.
  const auto number = [&](const std::string& key, double& field) { field = ConfigNumber(values, key, field); };
  number("minimumStandDisplacement", settings.minimumStandDisplacement);
  number("minimumSitDisplacement", settings.minimumSitDisplacement);
  number("transitionStartThreshold", settings.transitionStartThreshold);
  number("transitionEndThreshold", settings.transitionEndThreshold);
  number("minimumTransitionDuration", settings.minimumTransitionDuration);
  number("maximumTransitionDuration", settings.maximumTransitionDuration);
  const auto orientation = values.find("useRecordingOrientation");
  if (orientation != values.end()) {
    // The match is exact and case-sensitive, so "True" reads as false.
    settings.useRecordingOrientation = orientation->second == "true" || orientation->second == "1";
  }
  return settings;
}

// strtod accepts "nan" and "inf" as numbers, so a configuration file can bring them in; they are
// stopped here before any threshold is compared with them.
void PosturalTransitionsSettings::Validate() const {
  const SettingsCheck check("qumo::PosturalTransitionsSettings::Validate()");
  check.Finite("minimumStandDisplacement", minimumStandDisplacement);
  check.Finite("minimumSitDisplacement", minimumSitDisplacement);
  check.Finite("transitionStartThreshold", transitionStartThreshold);
  check.Finite("transitionEndThreshold", transitionEndThreshold);
  check.Finite("minimumTransitionDuration", minimumTransitionDuration);
  check.Finite("maximumTransitionDuration", maximumTransitionDuration);
}

PosturalTransitionsAnalyzer::PosturalTransitionsAnalyzer(monitors::MonitorSet& monitorSetNew)
    : Algorithm(monitorSetNew) {
  detailsPrefix = "/SitToStand";
  // A virtual call inside a constructor resolves to this class's own version, so an override in a
  // derived class would not run here.
  CheckRequirements();
}

void PosturalTransitionsAnalyzer::CheckRequirements() {
  using monitors::Requirement;
  const Requirement trunk =
      Requirement::At(monitors::LumbarSpine).Inertial().WithOrientation().WithRadio().ExactRate(kSampleRate);
  // Derived from the lumbar requirement so that both places share the same demands; a change to
  // trunk carries over to the sternum.
  Requirement sternum = trunk.Optional();
  sternum.location = monitors::Sternum;
  monitorSet.CheckRequirements({trunk, sternum});
}

void PosturalTransitionsAnalyzer::ConvertSegments() {
  const double fs = monitorSet.sampleRate;
  const auto convert = [&](const std::vector<Segment>& list, arma::vec& starts, arma::vec& durations,
                           arma::vec& displacements, arma::vec& leanAngles) {
    starts.set_size(list.size());
    durations.set_size(list.size());
    displacements.set_size(list.size());
    // Left empty without a sternum, because Segment::leanAngle is then 0 and would pass for a
    // measured upright trunk.
    leanAngles.set_size(haveSternum ? list.size() : 0);
    for (std::size_t i = 0; i < list.size(); ++i) {
      starts(i) = list[i].start / fs;
      // At 128 Hz a segment from sample 256 to 448 starts at 2.0 s and lasts 1.5 s.
      durations(i) = (list[i].end - list[i].start) / fs;
      displacements(i) = list[i].displacement;
      if (haveSternum) {
        leanAngles(i) = list[i].leanAngle * kDegreesPerRadian;
      }
    }
  };
  convert(sitToStand, sitToStandStartTimes, sitToStandDurations, sitToStandDisplacements, sitToStandLeanAngles);
  convert(standToSit, standToSitStartTimes, standToSitDurations, standToSitDisplacements, standToSitLeanAngles);
  sitToStandFalseStarts.set_size(sitToStand.size());
  for (std::size_t i = 0; i < sitToStand.size(); ++i) {
    sitToStandFalseStarts(i) = static_cast<std::uint64_t>(sitToStand[i].falseStarts);
  }
}

}  // namespace qumo

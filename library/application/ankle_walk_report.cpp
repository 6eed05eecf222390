#include "application/ankle_walk_report.h"

#include <cctype>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "ankle_gait/ankle_track.h"
#include "application/run/written_paths.h"
#include "application/test_frame.h"
#include "foundation/label_map.h"
#include "foundation/log.h"
#include "recording/monitor_set.h"
#include "recording/recording_metadata.h"

namespace qumo {
namespace {

// The side a label names by its first word ("L Shank", "left shin",
// "Right leg"): 'L', 'R', or 0 when it names neither.
char SideOfLabel(const std::string& label) {
  std::string word;
  for (char c : label) {
    if (!std::isalpha(static_cast<unsigned char>(c))) break;
    word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  if (word == "l" || word == "left") return 'L';
  if (word == "r" || word == "right") return 'R';
  return 0;
}

// Adds `lines` to the message's recommended action, which the run shows on
// the standard error after the reason; the action that the files already
// hold stays as it was there.
void AddToRecommendedAction(Message& message, const std::string& lines) {
  std::string& action = message.recommendedAction;
  if (action.size() >= 2 && action.front() == '"' && action.back() == '"') {
    action = action.substr(1, action.size() - 2);
  }
  action += (action.empty() ? "" : "\n") + lines;
}

// When an ankle sensor is not found, what a user needs to act: the labels
// the recording holds and, for labels that name a side but no location, the
// -S options that would map them to the ankles.
void AddLabelAdvice(Message& message, const std::shared_ptr<H5::H5File>& input) {
  const std::vector<std::string> labels = hdf::ReadSensorLabels(input);
  if (labels.empty()) {
    return;
  }
  std::string listed;
  std::string mappings;
  for (const std::string& label : labels) {
    listed += (listed.empty() ? "\"" : ", \"") + label + "\"";
    const char side = SideOfLabel(label);
    if (side != 0 && GetLocationCodeFromLabel(label).empty()) {
      const std::string& code = side == 'L' ? LabelMap::LEFT_ANKLE_CODE : LabelMap::RIGHT_ANKLE_CODE;
      mappings += (mappings.empty() ? "-S \"" : " -S \"") + code + "=" + label + "\"";
    }
  }
  std::string advice = "The recording holds the sensor labels " + listed +
                       "; this program analyses the sensors labelled \"Left Ankle\" and \"Right Ankle\".";
  if (!mappings.empty()) {
    advice += "\nTo analyse the labelled sensors as the ankles, add: " + mappings;
  }
  AddToRecommendedAction(message, advice);
}

// A walk too short for the step templates ends with "No steps detected for
// <side> Ankle" also when some steps were found: the steps found on each leg
// and how many each needs. Empty when the template detection kept steps on
// both legs (a later stage ended the walk, or none ran).
std::string TemplateStepCountsLine(const AnkleTrack& track) {
  std::string found;
  bool legWithoutSteps = false;
  for (const auto& [side, count] : track.templateStepCounts) {
    found +=
        (found.empty() ? "" : ", ") + std::to_string(count.found) + " on " + AnkleTrack::GetSideString(side) + " Ankle";
    legWithoutSteps = legWithoutSteps || !count.kept;
  }
  if (!legWithoutSteps) {
    return "";
  }
  const std::string needed = std::to_string(track.settings.templateMinimumBestSteps);
  return "Steps found: " + found + "; each ankle needs at least " + needed +
         " to learn its step template (a walk of at least " + needed + " strides of each leg).";
}

// A walk without any stride pair completes with the walk distance alone; a
// user who sees no stride table needs to know why: the steps found on each
// side, how many steps each problem kept out of the pairs (a step may have
// several), and where each step's problems are listed.
std::string NoStridePairLine(const AnkleTrack& track, const std::string& detailsPath) {
  std::map<AnkleTrack::Problem, int> flagged;
  for (const AnkleTrack::Side side : track.sides) {
    for (const AnkleTrack::Step& step : track.steps.at(side)) {
      for (const AnkleTrack::Problem problem : step.problems) {
        ++flagged[problem];
      }
    }
  }
  std::string line = "No stride pair was found, so only the walk distance was written: " +
                     std::to_string(track.steps.at(AnkleTrack::Left).size()) + " left and " +
                     std::to_string(track.steps.at(AnkleTrack::Right).size()) + " right steps were found; ";
  if (flagged.empty()) {
    line += "no step was flagged with a problem";
  } else {
    line += "steps left out by";
    const char* separator = " ";
    for (const auto& [problem, count] : flagged) {
      line += separator + ("\"" + track.problemDescriptions.at(problem) + "\": ") + std::to_string(count);
      separator = ", ";
    }
  }
  if (detailsPath.empty()) {
    line += ". A details file (-d) would list each step's problems.";
  } else {
    line += ". The details file '" + detailsPath + "' lists each step's problems (group \"13 Step Problems\" under " +
            track.detailsPrefix + ").";
  }
  return line;
}

}  // namespace

void AnkleWalkReport::Analyze() {
  TestFrame frame(*this, "qumo::AnkleWalkReport::Analyze()");
  std::string noStridePair;
  // Outside the stage, so that its step counts outlive a failure.
  AnkleTrack track(frame.Recording());
  frame.Stage([&] {
    track.Analyze();
    if (track.stridePairs.empty()) {
      noStridePair = NoStridePairLine(track, PathOrNone(detailsFile, 0));
    }
  });
  if (frame.Pending().code != NO_MESSAGE) {
    QUMO_LOG_ERROR << "Something went wrong with the gait analysis for ankles. Continuing on.";
  }
  // After the analysis: its requirement check decides which arrays are
  // copied, and a failed check has stored its list all the same.
  frame.Recording().WriteSensorData();
  if (frame.Pending().code == NEEDED_SENSOR_MISSING) {
    Message missing = frame.Pending();
    AddLabelAdvice(missing, h5Input);
    throw missing;
  }
  const std::string stepCounts = TemplateStepCountsLine(track);
  if (frame.Pending().code == INSUFFICIENT_STEPS_DETECTED && !stepCounts.empty()) {
    Message tooFew = frame.Pending();
    AddToRecommendedAction(tooFew, stepCounts);
    throw tooFew;
  }
  if (!noStridePair.empty()) {
    std::cerr << noStridePair << std::endl;
  }
  frame.Finish();
}

}  // namespace qumo

/*
 * Builds the texts that tell a user why a run gave no joint angles, with an empty string meaning
 * there is nothing to explain. One function looks at the recording alone and can be asked before
 * tracking; the other looks for results in the output file and makes sense only afterwards. Both
 * start from the joints found in the recording, so at most one of them has something to say about
 * the same recording.
 */
#include "application/joint_coverage.h"

#include <vector>

#include "foundation/label_map.h"
#include "hdf/hdf_file.h"
#include "orientation/joint_model.h"
#include "recording/location.h"
#include "recording/monitor_set.h"
#include "recording/recording_metadata.h"

namespace qumo {
namespace {

std::string Quoted(const std::vector<std::string>& texts) {
  std::string joined;
  for (const std::string& text : texts) {
    // An empty `joined` marks the first entry. The quotes make it non-empty even after an empty
    // label, so the labels Left Foot and Right Foot become "Left Foot", "Right Foot", and an empty
    // list gives an empty string.
    joined += (joined.empty() ? "\"" : ", \"") + text + "\"";
  }
  return joined;
}

// "LEFT_FOOT (\"Left Foot\")": the segment's code and the labels that place a
// sensor there.
std::string Segment(monitors::Location location) {
  const std::string code = monitors::GetLocationCodeFromLocation(location);
  return code + " (" + Quoted(LabelMap::Instance()->GetLabels(code)) + ")";
}

// The labels of every sensor unit, also of units whose label places them
// nowhere (which the recording model leaves out); for a format that does not
// list them, the labels of the units it placed.
std::vector<std::string> HeldLabels(const monitors::MonitorSet& recording) {
  std::vector<std::string> labels = hdf::ReadSensorLabels(recording.inputFile);
  if (labels.empty()) {
    for (const auto& [location, monitor] : recording.monitors) {
      labels.push_back(monitor.label);
    }
  }
  return labels;
}

}  // namespace

std::string ExplainNoJointAngles(monitors::MonitorSet& recording) {
  if (!Kinovar::FindJointsInRecording(recording).empty()) {
    return "";
  }
  std::string text = "No joint angles were computed: no joint has a sensor on both of its segments.\n";
  text += "The joints, each from the sensors placed on its two segments (location code and labels):\n";
  // Lists the joints of the whole model, since none was found in the recording and the user needs
  // to see which sensor pairs would do.
  for (const Kinovar::JointInfo& joint : Kinovar::AllJoints()) {
    text += std::string("  ") + Kinovar::JointToStr(joint.joint) + ": " + Segment(joint.proximal) + " and " +
            Segment(joint.distal) + "\n";
  }
  const std::vector<std::string> held = HeldLabels(recording);
  text += held.empty() ? "The recording holds no sensor labels.\n"
                       : "The recording holds the sensor labels " + Quoted(held) + ".\n";
  text +=
      "Record both segments of a joint, or map a sensor's label to the location code of the segment it is worn "
      "on with -S (for example -S \"LEFT_LOWER_LEG=Left Ankle\" for a sensor on the left shank).";
  return text;
}

std::string ExplainUncalibratedJoints(monitors::MonitorSet& recording, const std::shared_ptr<H5::H5File>& output) {
  const std::vector<Kinovar::JointInfo> joints = Kinovar::FindJointsInRecording(recording);
  // Without an output file there is nothing to look up, so no claim is made about the calibration.
  if (joints.empty() || !output) {
    return "";
  }
  std::string names;
  for (const Kinovar::JointInfo& joint : joints) {
    const std::string name = Kinovar::JointToStr(joint.joint);
    // One joint with results is enough to end the search. If the first of two joints has no link
    // but the second has, the name gathered so far is dropped and the result is empty; the text
    // below is reached only when all are absent.
    if (hdf::H5LinkExists(output, "/Processed/Joint Angles/" + name)) {
      return "";
    }
    names += (names.empty() ? "" : ", ") + name;
  }
  return "No joint angles were computed: the calibration on the recording's still start left out every joint "
         "found (" +
         names +
         "); a warning in the output file's messages says why for each. Start the recording with the "
         "wearer standing still for a few seconds, within its first minute.";
}

}  // namespace qumo

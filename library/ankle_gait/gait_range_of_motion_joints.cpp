/*
 * Measures how far a joint moves in each stride, using angle series read back from the output file
 * instead of sensor data. A table gives the joint's folder and number of sides; each side's series
 * are then cut into strides with stridePairIndices, and their extremes fill one column per side.
 * The nine metrics are appended after the last side, so a joint with one unusable side gets none.
 * The indices and the joint angles must both exist beforehand.
 */
#include <map>
#include <string>

#include "ankle_gait/gait_range_of_motion.h"
#include "foundation/log.h"
#include "foundation/message.h"
#include "foundation/scoped_log.h"
#include "foundation/units.h"
#include "hdf/hdf_file.h"
#include "hdf/hdf_readers.h"
#include "recording/monitor_set.h"

namespace qumo {

namespace {

constexpr char kJointAnglesGroup[] = "/Processed/Joint Angles/";

// Both maps are keyed by metric location and must hold the same keys, because a location found in
// just one of them is treated as unmapped.
struct JointTables {
  std::map<int, std::string> monitorLocationToJointFolder;
  std::map<int, int> monitorLocationToNoSides;
};

const JointTables& GetJointTables() {
  // Filled on the first call and kept for the rest of the program, so references and iterators
  // into the tables stay valid.
  static const JointTables tables = [] {
    JointTables filled;
    const std::pair<int, const char*> bilateral[] = {{29, "Ankle"},    {30, "Knee"},  {31, "Hip"},
                                                     {32, "Shoulder"}, {33, "Elbow"}, {34, "Wrist"}};
    for (const auto& [joint, folder] : bilateral) {
      filled.monitorLocationToJointFolder[joint] = folder;
      filled.monitorLocationToNoSides[joint] = 2;
    }
    filled.monitorLocationToJointFolder[35] = "Neck";
    filled.monitorLocationToNoSides[35] = 1;
    filled.monitorLocationToJointFolder[36] = "Back";
    filled.monitorLocationToNoSides[36] = 1;
    return filled;
  }();
  return tables;
}

// Must stay equal to the key of "Wrist" in the table above, since it selects the different axis
// assignment.
constexpr int kWristJoints = 34;

}  // namespace

void GaitRangeOfMotion::CalculateJointMetrics(Metric::Location joint) {
  static const std::string kFunctionName = "qumo::GaitRangeOfMotion::CalculateJointMetrics(Metric::Location joint)";
  const ScopedLog log(kFunctionName);
  if (stridePairIndices.n_rows == 0) {
    QUMO_LOG_INFO << "No stride pairs available so cannot calculate gait range of motion. Returning without doing "
                     "anything.";
    return;
  }
  const JointTables& tables = GetJointTables();
  const auto folderEntry = tables.monitorLocationToJointFolder.find(int(joint));
  const auto sidesEntry = tables.monitorLocationToNoSides.find(int(joint));
  // An unmapped location is a caller's error and raises, while absent angles are logged and skip
  // the joint.
  if (folderEntry == tables.monitorLocationToJointFolder.end() || sidesEntry == tables.monitorLocationToNoSides.end()) {
    Raise("qumo::GaitRangeOfMotion::CalculateBilateralJointAngles(Metric::Location joints)", UNDEVELOPED_FUNCTIONALITY,
          "This function was probably called with a metric location that was not yet mapped.");
  }
  const std::string& folder = folderEntry->second;
  const arma::uword sides = arma::uword(sidesEntry->second);
  if (!hdf::H5LinkExists(outputFile, kJointAnglesGroup, folder)) {
    QUMO_LOG_INFO << "Could not find the joint angles folder in the HDF file. Returning without doing anything.";
    return;
  }

  const arma::uword k = stridePairIndices.n_rows;
  // Holds what the nine metrics have in common; AppendMetric() copies it and adds the code, the
  // values and the flags of non-finite values.
  Metric shape(Metric::Code(0), Metric::Location(0));
  shape.values.zeros(k, sides);
  shape.validityFlags.zeros(k, sides);
  shape.epochDays.zeros(k, sides);
  shape.times.zeros(k, sides);
  shape.SetLocation(joint);
  const arma::subview_col<double> ed = ReadSegmentEpochDays(kFunctionName);

  // The loops write each cell before the metrics are appended, and the early returns drop the
  // matrices unused.
  arma::mat minimumF(k, sides), maximumF(k, sides), minimumA(k, sides), maximumA(k, sides), minimumR(k, sides),
      maximumR(k, sides);
  const bool wrist = int(joint) == kWristJoints;
  for (arma::uword s = 0; s < sides; ++s) {
    // Location 30 with s = 1 gives "/Processed/Joint Angles/Knee/Right", and location 35 gives
    // "/Processed/Joint Angles/Neck/Middle".
    const std::string sideGroup = kJointAnglesGroup + folder + (sides == 1 ? "/Middle" : (s == 0 ? "/Left" : "/Right"));
    if (!hdf::H5LinkExists(outputFile, sideGroup, "X")) {
      QUMO_LOG_INFO << "Could not find the joint angles in the HDF file. Returning without doing anything.";
      return;
    }
    const arma::mat x = hdf::ReadH5Matrix(outputFile, sideGroup + "/X", -1, -1);
    const arma::mat z = hdf::ReadH5Matrix(outputFile, sideGroup + "/Z", -1, -1);
    const arma::mat y = hdf::ReadH5Matrix(outputFile, sideGroup + "/Y", -1, -1);
    // The wrist takes flexion from X and abduction from Z; the other joints have them the other
    // way round. Rotation is Y for all.
    const arma::mat& flexion = wrist ? x : z;
    const arma::mat& abduction = wrist ? z : x;
    const arma::mat& rotation = y;
    // Angles tracked over another segment would put every stride on the
    // wrong samples.
    const bool sameSegment = flexion.n_rows == ed.n_elem && abduction.n_rows == ed.n_elem &&
                             rotation.n_rows == ed.n_elem && flexion.n_cols > 0 && abduction.n_cols > 0 &&
                             rotation.n_cols > 0;
    if (!sameSegment) {
      QUMO_LOG_INFO << "The joint angles in " << sideGroup
                    << " do not have one row per sample of the segment. Returning without doing anything.";
      return;
    }
    for (arma::uword i = 0; i < k; ++i) {
      // The side also picks the foot: s = 0 reads columns 0 and 2, the left strides, and s = 1
      // reads columns 1 and 3, the right ones. A joint with one side uses the left strides.
      const arma::uword t = stridePairIndices(i, s);
      const arma::uword o = stridePairIndices(i, s + 2);
      // A joint value is dated at the middle of its stride, unlike the arm swing, which is dated
      // at the start.
      shape.epochDays(i, s) = (ed(t) + ed(o)) * 0.5;
      // The span includes both ends, so a stride from sample 100 to 228 covers 129 rows.
      const arma::vec f = flexion(arma::span(t, o), 0);
      const arma::vec a = abduction(arma::span(t, o), 0);
      const arma::vec r = rotation(arma::span(t, o), 0);
      minimumF(i, s) = f.min();
      maximumF(i, s) = f.max();
      minimumA(i, s) = a.min();
      maximumA(i, s) = a.max();
      minimumR(i, s) = r.min();
      maximumR(i, s) = r.max();
    }
  }
  // Seconds since the segment's first sample: a midpoint 0.0001 days after it becomes 8.64 s.
  shape.times = (shape.epochDays - ed(0)) * kSecondsPerDay;

  AppendMetric(shape, 241, minimumR);
  AppendMetric(shape, 242, maximumR);
  // A range is the stride's own maximum minus its minimum, so -5 and 55 give 60, in the unit the
  // angles were stored in.
  AppendMetric(shape, 243, maximumR - minimumR);
  AppendMetric(shape, 244, minimumF);
  AppendMetric(shape, 245, maximumF);
  AppendMetric(shape, 246, maximumF - minimumF);
  AppendMetric(shape, 247, minimumA);
  AppendMetric(shape, 248, maximumA);
  AppendMetric(shape, 249, maximumA - minimumA);
}

}  // namespace qumo

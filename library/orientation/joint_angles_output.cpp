/*
 * Turns joint quaternions into three signed angles in degrees and stores them with their labels.
 * One table, indexed by the joint's number, holds both the signs and the labels, so the two stay
 * paired. AnatomicalAngles picks the Euler sequence, sorts the result into X, Y and Z columns and
 * applies the signs; WriteJointOutputs stores the quaternions, calls it and attaches a label to
 * each angle. The wrists differ from the other joints in the sequence and in the order of writing.
 */
#include "orientation/joint_angles_output.h"

#include "foundation/units.h"
#include "hdf/hdf_attributes.h"
#include "hdf/hdf_datasets.h"
#include "numeric/euler_angles.h"

namespace qumo::Kinovar {
namespace {

struct AngleConvention {
  // Applies to the finished X, Y and Z columns, not to positions in the Euler sequence. KneeLeft
  // sets all three, so (5, -3, -40) degrees becomes (-5, 3, 40).
  bool negate[3];  // X, Y, Z
  const char* names[3];
};

// The wording and the sign flags belong together: swapping the two directions in a label without
// flipping `negate` for the joints that use it would reverse the meaning of their stored angles.
const char* const kFlexion = "flexion/extension (+/-)";
const char* const kAbduction = "abduction/adduction (+/-)";
const char* const kRotation = "internal/external rotation (+/-)";
const char* const kBending = "right/left lateral bending (+/-)";
const char* const kTurning = "right/left rotation (+/-)";

// Indexed by joint.
const std::array<AngleConvention, 14> kConventions = {{
    {{false, false, false}, {"eversion/inversion (+/-)", kAbduction, "dorsiflexion/plantarflexion (+/-)"}},
    {{true, true, false}, {"eversion/inversion (+/-)", kAbduction, "dorsiflexion/plantarflexion (+/-)"}},
    {{true, true, true}, {"valgus/varus (+/-)", kRotation, kFlexion}},
    {{false, false, true}, {"valgus/varus (+/-)", kRotation, kFlexion}},
    {{false, true, false}, {kAbduction, kRotation, kFlexion}},
    {{true, false, false}, {kAbduction, kRotation, kFlexion}},
    {{false, true, false}, {kAbduction, kRotation, kFlexion}},
    {{true, false, false}, {kAbduction, kRotation, kFlexion}},
    {{true, false, false}, {"", "supination/pronation (+/-)", kFlexion}},
    {{true, true, false}, {"", "supination/pronation (+/-)", kFlexion}},
    {{true, true, true}, {kFlexion, "", "radial/ulnar deviation (+/-)"}},
    {{false, false, true}, {kFlexion, "", "radial/ulnar deviation (+/-)"}},
    {{true, true, false}, {kBending, kTurning, kFlexion}},
    {{false, true, true}, {kBending, kTurning, kFlexion}},
}};

bool IsWrist(Joint joint) { return joint == WristLeft || joint == WristRight; }

}  // namespace

std::string EulerSequence(Joint joint) { return IsWrist(joint) ? "YZX" : "YXZ"; }

std::array<std::string, 3> AngleNames(Joint joint) {
  // at() throws std::out_of_range for a value outside 0 to 13; a negative one becomes a huge index
  // in the cast and is caught as well.
  const AngleConvention& c = kConventions.at(static_cast<std::size_t>(joint));
  return {c.names[0], c.names[1], c.names[2]};
}

arma::mat AnatomicalAngles(const arma::mat& jointQuaternions, Joint joint) {
  const AngleConvention& convention = kConventions.at(static_cast<std::size_t>(joint));
  const std::string sequence = EulerSequence(joint);
  // Where X, Y and Z lie in the [last, middle, first] angles of the sequence.
  const arma::uword xIndex = IsWrist(joint) ? 0 : 1;
  // The angle of the last axis comes first: "YXZ" gives [Z, X, Y], so X is at 1 and Z at 0, while
  // "YZX" gives [X, Z, Y] and the two swap.
  const arma::uword zIndex = IsWrist(joint) ? 1 : 0;
  arma::mat angles(jointQuaternions.n_rows, 3);
  arma::vec q(4);
  for (arma::uword i = 0; i < jointQuaternions.n_rows; ++i) {
    q = jointQuaternions.row(i).head(4).t();
    const arma::vec e = QuaternionToEuler(q, sequence) * kDegreesPerRadian;
    angles(i, 0) = e(xIndex);
    // Both sequences begin with Y, so its angle is the third element for every joint.
    angles(i, 1) = e(2);
    angles(i, 2) = e(zIndex);
  }
  for (arma::uword c = 0; c < 3; ++c) {
    if (convention.negate[c]) {
      angles.col(c) *= -1.0;
    }
  }
  return angles;
}

void WriteJointOutputs(std::shared_ptr<H5::H5File> outputFile, const std::string& group, Joint joint,
                       const arma::mat& jointQuaternions) {
  hdf::WriteH5DataSet(outputFile, group + "/Quaternion", jointQuaternions);
  const arma::mat angles = AnatomicalAngles(jointQuaternions, joint);
  const std::array<std::string, 3> names = AngleNames(joint);
  const char* const axes[3] = {"X", "Y", "Z"};
  // The order in which the data sets are written; each gets its name right
  // after it so the attribute is attached to the data set.
  const std::array<arma::uword, 3> order =
      IsWrist(joint) ? std::array<arma::uword, 3>{0, 2, 1} : std::array<arma::uword, 3>{2, 0, 1};
  // `c` selects the axis letter, the angle column and the label alike, so all three must stay in
  // X, Y, Z order whatever the writing order.
  for (arma::uword c : order) {
    const std::string path = group + "/" + axes[c];
    hdf::WriteH5DataSet(outputFile, path, arma::vec(angles.col(c)));
    hdf::WriteH5Attribute(outputFile, path + "/Name", names[c], false);
  }
  // The same three angles describe different rotations under the two sequences, so the one used is
  // stored beside them.
  hdf::WriteH5Attribute(outputFile, group + "/order", EulerSequence(joint), false);
}

}  // namespace qumo::Kinovar

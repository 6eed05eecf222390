// Anatomical angles of a joint from its joint quaternions, and the writer of
// one joint's outputs below "/Processed/Joint Angles/<joint>/".
#pragma once

#include <armadillo>
#include <array>
#include <memory>
#include <string>

#include "orientation/joint_model.h"

namespace H5 {
class H5File;
}

namespace qumo::Kinovar {

// "YZX" for the wrists, "YXZ" for every other joint.
std::string EulerSequence(Joint joint);

// The angles about x, y and z in degrees (N x 3, columns X, Y, Z) of the
// joint quaternions (N x 4), with the joint's sign convention applied so that
// each angle is positive in the direction its name lists first.
arma::mat AnatomicalAngles(const arma::mat& jointQuaternions, Joint joint);

// The names of the X, Y and Z angles of the joint (an empty text for an
// angle without anatomical meaning).
std::array<std::string, 3> AngleNames(Joint joint);

// Writes the joint quaternions and the angles with their names and Euler
// sequence to the output file below `group`.
void WriteJointOutputs(std::shared_ptr<H5::H5File> outputFile, const std::string& group, Joint joint,
                       const arma::mat& jointQuaternions);

}  // namespace qumo::Kinovar

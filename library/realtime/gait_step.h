// qumo::realtime::gait::Step: one step of one foot found by the real-time gait
// engine. The template step detector fills it with the signals of a window of
// three gait cycles ending at the step; the per-step pipeline then adds the
// stance periods, gait events, trajectory and metrics. Rows of every
// per-sample field are upsampled samples of that window (row 0 first); sample
// indices count upsampled samples since InitializeState.
#pragma once

#include <armadillo>
#include <string>
#include <vector>

namespace qumo::realtime::gait {

struct Step {
  int stepNumber = 0;              // running number over both feet; names "/Steps/StepNNN/"
  double tStep = 0.0;              // s, the step's best template match
  int itStep = 0;                  // sample index of the step's instant
  int iLastStep = 0;               // sample index of the previous step of the same foot
  int iStart = 0;                  // sample index of the window's start
  int iEnd = 0;                    // sample index of the window's end
  int iToeOff = 0;                 // row; lower bound of the mid-swing and first contact searches
  int iToeOff2 = 0;                // row of the toe-off
  int iMidswing = 0;               // row of the mid-swing
  int iInitialContact = 0;         // row of the contact that begins the stride
  int iInitialContact2 = 0;        // row of the contact that ends the swing
  std::vector<int> stancePeriod0;  // [start row, end row] before the swing; empty until found
  std::vector<int> stancePeriod1;  // [start row, end row] after the swing
  arma::mat acceleration;          // N x 3, m/s2, foot sensor frame
  arma::mat finalAcceleration;     // N x 3, from the stride-frame velocity
  arma::mat gyro;                  // N x 3, rad/s, foot
  arma::mat orientation;           // N x 4, foot, scalar first
  arma::mat position;              // N x 3, m, stride frame
  arma::mat positionEarth;         // N x 3, m, earth frame
  arma::mat velocity;              // N x 3, m/s, stride frame
  arma::vec pitch;                 // N, rad
  arma::vec heading;               // N, rad
  arma::vec heightForward;         // never assigned: stays empty
  arma::vec heightBackward;        // N, m
  arma::mat armOrientation;        // N x 4, arm of the opposite side; empty without arms
  arma::mat armGyro;               // N x 3, that arm; empty without arms
  arma::vec armAngle;              // rad, first to second initial contact
  arma::mat trunkOrientation;      // N x 4, sternum; empty without it
  arma::vec trunkAngle;            // N, rad
  // N x 4 smoothed squared magnitudes: left acceleration (m2/s4), left
  // angular rate (rad2/s2), right acceleration, right angular rate.
  arma::mat magnitudes;
  arma::mat templateAverage;  // n x 4, template means the step was found with
  arma::mat templateSigma;    // n x 4, their weights
  double templateError = 0.0;
  double armRoM = 0.0;                  // deg
  double pitchToeOff = 0.0;             // rad
  double pitchMidswing = 0.0;           // rad
  double stepTime = 0.0;                // s
  double doubleSupport = 0.0;           // never assigned
  double lateralStepVariability = 0.0;  // never assigned
  double footClearance = 0.0;           // never assigned
  double trunkRoM = 0.0;                // deg
  double strideLength = 0.0;            // m
  double pitchInitialContact = 0.0;     // rad
  // 0 usable; 1 in a turn; 2 unmatched still periods; 3 no still period
  // before or after; 4 stance periods overlap, or window cut to the history;
  // 5 initial contacts out of order; 6 the pipeline failed on the step (a
  // row or decomposition it could not use). From 2 on the pipeline stops.
  int valid = 0;
  int side = 0;  // 0 left foot, 1 right foot
};

// Resets every number to 0, empties both stance lists, makes every matrix
// 0 x 0 and every column 0 x 1.
void InitializeStep(Step& step);

// The step's details group: "/Steps/Step" and the number with at least three
// digits, zero-filled.
std::string StepGroupPath(int stepNumber);

}  // namespace qumo::realtime::gait

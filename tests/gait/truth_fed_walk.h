// Simulated walks for the checks of the later foot gait stages: the analyser
// fed with the truth's stance periods, strides and exact orientation
// (TruthFedGaitTrack), the foot sensors' exact motion beside it, and the
// truth looked up for the analyser's steps.
#pragma once

#include <armadillo>
#include <memory>
#include <vector>

#include "gait/gait_track.h"
#include "support/gait_recording.h"
#include "support/gait_truth_feed.h"
#include "support/motion_simulator_scenarios.h"

namespace qumo::testing {

struct TruthFedWalk {
  SimulatedRecording walk;
  std::unique_ptr<GaitRun> run;
  std::unique_ptr<gt::GaitTrack> track;
  // Per foot, at the analyser's upsampled samples: the sensor's exact
  // orientation (N x 4) and exact velocity (N x 3, earth frame).
  std::vector<arma::mat> exactOrientation;
  std::vector<arma::mat> exactVelocity;
};

// The walk simulated (with the walks' sensor noise when `noisy`, the
// orientation exact either way), written with or without output and details
// files, and fed to a new analyser.
TruthFedWalk FeedWalk(const WalkingSettings& settings, bool noisy, bool files);

// Each foot's velocity set to the sensor's exact velocity, zero in its
// stance periods as the velocity stages leave it, in place of those stages.
void UseExactVelocities(TruthFedWalk& fed);

// The analyser's first stages after the feed: earth accelerations,
// velocities, the backward-sensor correction and the step trajectories.
void RunVelocityAndTrajectoryStages(gt::GaitTrack& track);

// `angle` wrapped into [-pi, pi].
double Wrapped(double angle);

// The truth of the step of `foot` whose mid-swing is at upsampled sample
// `iStep` (where the feed puts the detected step).
const StepTruth& TruthOf(const GroundTruth& truth, int foot, int iStep, double fs);

// The foot's flat phase holding upsampled sample `i` (one sample of slack at
// either end).
const FootFlatTruth& FlatAt(const GroundTruth& truth, int foot, int i, double fs);

// Whether the step's transition overlaps a simulated turn.
bool InTurn(const GroundTruth& truth, const gt::Step& step, double fs);

// The truth's toe-out of the foot on its footprint at the start and at the
// end of the step (rad, outward positive): the footprint's heading against
// the direction from the step's first to its last footprint.
struct ToeOutTruth {
  double start = 0.0;
  double end = 0.0;
};
ToeOutTruth TruthToeOut(const GroundTruth& truth, int foot, const gt::Step& step, double fs);

}  // namespace qumo::testing

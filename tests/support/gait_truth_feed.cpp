/*
 * Prepares a gait analyser whose steps, stance periods, orientation and strides come from
 * simulation truth. The analyser first validates and upsamples the recording itself, because its
 * upsampled rate and length decide how truth times in seconds become sample indices. Each foot is
 * then filled on its own, and finally left and right steps are paired into strides. The pairing
 * relies on the steps and periods of both feet being sorted by then.
 */
#include "support/gait_truth_feed.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "numeric/resample.h"
#include "recording/monitor_set.h"

namespace qumo::testing {

namespace {

// The criteria of stride assembly, in its order; later stages number theirs
// after these.
std::vector<gt::ValidityCriterion> StrideCriteria() {
  // The order matters, as criteria are looked up by position. The durations named in the texts are
  // the limits applied when strides are assembled below.
  return {{"Could not find a right step following left step", gt::NO_RIGHT_STEP},
          {"Left step detected during still period", gt::LEFT_STEP_IN_STILL},
          {"Right step detected during still period", gt::RIGHT_STEP_IN_STILL},
          {"Could not find a still period just before left step", gt::NO_STILL_BEFORE_LEFT},
          {"Could not find a still period just after left step", gt::NO_STILL_AFTER_LEFT},
          {"Could not find a still period just before right step", gt::NO_STILL_BEFORE_RIGHT},
          {"Could not find a still period just after right step", gt::NO_STILL_AFTER_RIGHT},
          {"Still (foot flat) duration $<$ 0.00 s", gt::STILL_TOO_SHORT},
          {"Transition duration $<$ 0.50 s", gt::TRANSITION_TOO_SHORT},
          {"Transition duration $>$ 5.00 s", gt::TRANSITION_TOO_LONG},
          {"Left-to-right duration between detected steps $<$ 0.30 s", gt::LEFT_TO_RIGHT_TOO_SHORT},
          {"Left-to-right duration between detected steps $>$ 5.50 s", gt::LEFT_TO_RIGHT_TOO_LONG},
          {"Right transition ended before previous left transition ended", gt::RIGHT_ENDED_BEFORE_LEFT},
          {"Left transition ended before previous right transition ended", gt::LEFT_ENDED_BEFORE_RIGHT}};
}

// The foot's step at `i` with its stance periods and next step, or false
// when a period is missing or the step lies inside one.
bool FillStep(const gt::Foot& foot, std::size_t i, gt::Step& step) {
  const int s = foot.iSteps[i];
  const std::vector<gt::Segment>& periods = foot.iSegments;
  // Finds the first period starting after the step; its predecessor is then the last one starting
  // at or before it. With periods 0-100 and 300-400, step 200 gets the transition 100 to 300,
  // while step 50 is refused below because the earlier period ends at 100. The periods must be in
  // time order.
  const auto after = std::find_if(periods.begin(), periods.end(), [s](const gt::Segment& p) { return p.first > s; });
  if (after == periods.begin() || after == periods.end()) {
    return false;
  }
  const gt::Segment& before = *(after - 1);
  if (before.last >= s) {
    return false;
  }
  step.iStep = s;
  step.iNextStepDetected = i + 1 < foot.iSteps.size() ? foot.iSteps[i + 1] : -1;
  step.stanceBefore = before;
  step.stanceAfter = *after;
  step.iTransitionStart = before.last;
  step.iTransitionEnd = after->first;
  step.valid = 0;
  return true;
}

// Rows turned to the sign of their predecessor, so that interpolating
// between neighbours never passes through zero.
arma::mat SignContinuous(arma::mat q) {
  for (arma::uword k = 1; k < q.n_rows; ++k) {
    // A quaternion and its negative are the same rotation, so flipping a row changes nothing
    // physical. The comparison uses the predecessor as already flipped, so a sign change carries
    // on through the rows after it.
    if (arma::dot(q.row(k), q.row(k - 1)) < 0.0) {
      q.row(k) = -q.row(k);
    }
  }
  return q;
}

}  // namespace

std::unique_ptr<gt::GaitTrack> TruthFedGaitTrack(GaitRun& run, const GroundTruth& truth) {
  if (truth.footFlats.empty()) {
    throw std::invalid_argument("TruthFedGaitTrack: the truth has no foot flat phases");
  }
  auto track = std::make_unique<gt::GaitTrack>(*run.monitorSet);
  track->ValidateData();
  track->Upsample();
  track->derived = gt::GaitTrackDerived::Of(track->settings, track->sampleRate);
  const double fs = track->sampleRate;
  const auto n = static_cast<int>(track->epochDays.n_elem);

  // The truth's foot value serves as the index into `feet`; index 0 is used as the left foot when
  // strides are paired.
  for (int f = 0; f < 2; ++f) {
    gt::Foot& foot = track->feet[f];
    foot.iSteps.clear();
    for (const StepTruth& step : truth.steps) {
      const auto i = static_cast<int>(std::lround(step.midSwing * fs));
      // A mid-swing that rounds to a sample outside the recording is dropped.
      if (static_cast<int>(step.foot) == f && i >= 0 && i < n) {
        foot.iSteps.push_back(i);
      }
    }
    std::sort(foot.iSteps.begin(), foot.iSteps.end());
    foot.iSegments.clear();
    for (const FootFlatTruth& flat : truth.footFlats) {
      // The 1e-9 keeps a boundary that falls on a sample from being lost to rounding: a start
      // computed as 64.0000000001 gives sample 64, not 65. The end gets the same slack the other
      // way, and a phase containing no sample is dropped below.
      const int first = static_cast<int>(std::ceil(flat.start * fs - 1e-9));
      const int last = std::min(n - 1, static_cast<int>(std::floor(flat.end * fs + 1e-9)));
      if (static_cast<int>(flat.foot) == f && first <= last) {
        foot.iSegments.push_back({first, last, first, last});
      }
    }
    std::sort(foot.iSegments.begin(), foot.iSegments.end(),
              [](const gt::Segment& a, const gt::Segment& b) { return a.first < b.first; });

    // For example, a 128 Hz recording upsampled to 640 Hz gives 5.
    const int factor = static_cast<int>(std::lround(fs / run.monitorSet->sampleRate));
    const arma::mat raw = run.monitorSet->GetSensorData(foot.location, monitors::Orientation);
    // Interpolated quaternions are no longer of unit length, so each row is scaled back to it.
    foot.orientation = arma::normalise(Resample(SignContinuous(raw), factor, 1), 2, 1);
    if (static_cast<int>(foot.orientation.n_rows) != n) {
      throw std::logic_error("TruthFedGaitTrack: the upsampled orientation does not match the signals");
    }
  }

  const std::vector<gt::ValidityCriterion> criteria = StrideCriteria();
  track->validityCriteria.insert(track->validityCriteria.end(), criteria.begin(), criteria.end());
  const gt::Foot& left = track->feet[0];
  const gt::Foot& right = track->feet[1];
  track->strides.clear();
  for (std::size_t j = 0; j < left.iSteps.size(); ++j) {
    const int s = left.iSteps[j];
    const auto r = std::lower_bound(right.iSteps.begin(), right.iSteps.end(), s);
    // With left steps at 100 and 500 and a right step at 600, the left step at 100 is skipped and
    // the one at 500 is paired.
    if (r == right.iSteps.end() || (j + 1 < left.iSteps.size() && left.iSteps[j + 1] < *r)) {
      continue;
    }
    gt::Stride stride(2);
    if (!FillStep(left, j, stride[0]) ||
        !FillStep(right, static_cast<std::size_t>(r - right.iSteps.begin()), stride[1])) {
      continue;
    }
    const double dL = (stride[0].iTransitionEnd - stride[0].iTransitionStart) / fs;
    const double dR = (stride[1].iTransitionEnd - stride[1].iTransitionStart) / fs;
    const double d = (stride[1].iStep - s) / fs;
    // Each transition must end no earlier than the one before it, left then right; the comparison
    // is with the last stride kept, not the last candidate.
    const bool ordered =
        stride[1].iTransitionEnd >= stride[0].iTransitionEnd &&
        (track->strides.empty() || stride[0].iTransitionEnd >= track->strides.back()[1].iTransitionEnd);
    // Values exactly at a limit are kept. At 640 Hz a transition of 300 samples lasts 0.47 s and
    // drops the stride, while one of 640 samples lasts 1 s and passes.
    if (dL < 0.5 || dR < 0.5 || dL > 5.0 || dR > 5.0 || d < 0.3 || d > 5.5 || !ordered) {
      continue;
    }
    track->strides.push_back(stride);
  }
  return track;
}

}  // namespace qumo::testing

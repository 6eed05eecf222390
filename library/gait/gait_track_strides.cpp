// Stage 6: strides from the two feet's steps and stance periods. Every left
// step is a candidate, paired with the first right step that follows it; both
// steps get the stance period that ends before them and the one that starts
// after them. A candidate becomes a stride only when it meets all fourteen
// criteria below; the later stages work on this stride list alone.
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/log.h"
#include "foundation/message.h"
#include "foundation/number_to_string.h"
#include "gait/gait_track.h"
#include "metrics/details_group.h"

namespace qumo::gt {

namespace {

const std::string kFindStridesName = "qumo::gt::GaitTrack::FindStrides()";

// The bits of this stage's criteria: a candidate with any of them is dropped.
constexpr std::uint32_t kStrideCriteriaMask = 0xFFFE0;

std::string WithSeconds(const std::string& text, double seconds) {
  return text + NumberToString("%4.2f", seconds) + " s";
}

// The criteria in bit order, as the validation statistics number them.
std::vector<ValidityCriterion> StrideCriteria(const GaitTrackSettings& settings) {
  return {
      {"Could not find a right step following left step", NO_RIGHT_STEP},
      {"Left step detected during still period", LEFT_STEP_IN_STILL},
      {"Right step detected during still period", RIGHT_STEP_IN_STILL},
      {"Could not find a still period just before left step", NO_STILL_BEFORE_LEFT},
      {"Could not find a still period just after left step", NO_STILL_AFTER_LEFT},
      {"Could not find a still period just before right step", NO_STILL_BEFORE_RIGHT},
      {"Could not find a still period just after right step", NO_STILL_AFTER_RIGHT},
      {WithSeconds("Still (foot flat) duration $<$ ", settings.stillDurationMin), STILL_TOO_SHORT},
      {WithSeconds("Transition duration $<$ ", settings.transitionDurationMin), TRANSITION_TOO_SHORT},
      {WithSeconds("Transition duration $>$ ", settings.transitionDurationMax), TRANSITION_TOO_LONG},
      {WithSeconds("Left-to-right duration between detected steps $<$ ", settings.leftToRightMin),
       LEFT_TO_RIGHT_TOO_SHORT},
      {WithSeconds("Left-to-right duration between detected steps $>$ ", settings.leftToRightMax),
       LEFT_TO_RIGHT_TOO_LONG},
      {"Right transition ended before previous left transition ended", RIGHT_ENDED_BEFORE_LEFT},
      {"Left transition ended before previous right transition ended", LEFT_ENDED_BEFORE_RIGHT},
  };
}

// The last period that ends before `step`, provided it does not start before
// the foot's previous step, when there is one; else null.
const Segment* StanceBefore(const std::vector<Segment>& periods, int step, bool hasPrevious, int previousStep) {
  const Segment* found = nullptr;
  for (const Segment& period : periods) {
    if (period.last >= step) {
      break;
    }
    found = &period;
  }
  if (found != nullptr && hasPrevious && found->first < previousStep) {
    return nullptr;
  }
  return found;
}

// The first period that starts after `step`, provided the foot's next step,
// when there is one, does not come before its end; else null.
const Segment* StanceAfter(const std::vector<Segment>& periods, int step, bool hasNext, int nextStep) {
  for (const Segment& period : periods) {
    if (period.first > step) {
      return hasNext && nextStep < period.last ? nullptr : &period;
    }
  }
  return nullptr;
}

bool InAnyPeriod(const std::vector<Segment>& periods, int sample) {
  for (const Segment& period : periods) {
    if (period.first <= sample && sample <= period.last) {
      return true;
    }
  }
  return false;
}

}  // namespace

void GaitTrack::FindStrides() {
  QUMO_LOG_INFO << "Entering " << kFindStridesName;
  const std::vector<ValidityCriterion> criteria = StrideCriteria(settings);
  validityCriteria.insert(validityCriteria.end(), criteria.begin(), criteria.end());

  const std::vector<int>& left = feet.at(0).iSteps;
  const std::vector<int>& right = feet.at(1).iSteps;
  const std::vector<Segment>& leftPeriods = feet.at(0).iSegments;
  const std::vector<Segment>& rightPeriods = feet.at(1).iSegments;
  const std::size_t n = left.size();
  strides.assign(n, Stride(2));
  if (n == 0) {
    Raise(kFindStridesName, INSUFFICIENT_STEPS_DETECTED,
          "No steps were detected that can be used as candidates for left-right step pairs.");
  }
  std::vector<std::uint32_t> flags(n, 0);
  // A candidate with a structural failure cannot be the previous stride of
  // the transition-order criterion; one that fails on timing only can.
  std::vector<bool> usable(n, true);
  const double fs = sampleRate;

  for (std::size_t j = 0; j < n; ++j) {
    Step& L = strides[j][0];
    Step& R = strides[j][1];
    std::uint32_t& flag = flags[j];
    const int s = left[j];
    const bool lastCandidate = j + 1 == n;
    const int nextLeft = lastCandidate ? -1 : left[j + 1];
    L.valid = 0;
    R.valid = 0;
    L.iStep = s;
    L.iNextStepDetected = nextLeft;

    // Pairs the steps and finds their stance periods; the bit of the first
    // structural criterion that fails, or 0.
    const auto pairSteps = [&]() -> std::uint32_t {
      const Segment* leftBefore = StanceBefore(leftPeriods, s, j > 0, j > 0 ? left[j - 1] : 0);
      if (leftBefore == nullptr) {
        return NO_STILL_BEFORE_LEFT;
      }
      L.stanceBefore = *leftBefore;
      AssertCondition(L.stanceBefore.first >= L.stanceBefore.firstRaw && L.stanceBefore.last <= L.stanceBefore.lastRaw,
                      kFindStridesName, outputFile, detailsFile, INVALID_OBJECT);
      const Segment* leftAfter = StanceAfter(leftPeriods, s, !lastCandidate, nextLeft);
      if (leftAfter == nullptr) {
        return NO_STILL_AFTER_LEFT;
      }
      L.stanceAfter = *leftAfter;

      // The first right step at or after the left one.
      std::size_t i = 0;
      while (i + 1 < right.size() && right[i] < s) {
        ++i;
      }
      if (right.empty() || right[i] < s || (!lastCandidate && nextLeft < right[i])) {
        return NO_RIGHT_STEP;
      }
      const int r = right[i];
      const bool lastRight = i + 1 == right.size();
      R.iStep = r;
      R.iNextStepDetected = lastRight ? -1 : right[i + 1];
      const Segment* rightBefore = StanceBefore(rightPeriods, r, i > 0, i > 0 ? right[i - 1] : 0);
      if (rightBefore == nullptr) {
        return NO_STILL_BEFORE_RIGHT;
      }
      R.stanceBefore = *rightBefore;
      const Segment* rightAfter = StanceAfter(rightPeriods, r, !lastRight, R.iNextStepDetected);
      if (rightAfter == nullptr) {
        return NO_STILL_AFTER_RIGHT;
      }
      R.stanceAfter = *rightAfter;

      if (InAnyPeriod(leftPeriods, s)) {
        return LEFT_STEP_IN_STILL;
      }
      if (InAnyPeriod(rightPeriods, r)) {
        return RIGHT_STEP_IN_STILL;
      }
      return 0;
    };
    const std::uint32_t structural = pairSteps();
    if (structural != 0) {
      flag |= structural;
      usable[j] = false;
      continue;
    }
    const int r = R.iStep;

    for (const Segment* period : {&L.stanceBefore, &L.stanceAfter, &R.stanceBefore, &R.stanceAfter}) {
      if ((period->last - period->first) / fs < settings.stillDurationMin) {
        flag |= STILL_TOO_SHORT;
      }
    }
    for (Step* step : {&L, &R}) {
      step->iTransitionStart = step->stanceBefore.last;
      step->iTransitionEnd = step->stanceAfter.first;
    }
    AssertCondition(L.stanceBefore.firstRaw <= L.iTransitionStart && L.iTransitionStart <= L.stanceBefore.lastRaw,
                    kFindStridesName, outputFile, detailsFile, INVALID_OBJECT);
    const double dL = (L.iTransitionEnd - L.iTransitionStart) / fs;
    const double dR = (R.iTransitionEnd - R.iTransitionStart) / fs;
    if (dL < settings.transitionDurationMin || dR < settings.transitionDurationMin) {
      flag |= TRANSITION_TOO_SHORT;
    }
    if (dL > settings.transitionDurationMax || dR > settings.transitionDurationMax) {
      flag |= TRANSITION_TOO_LONG;
    }
    const double d = (r - s) / fs;
    if (d < settings.leftToRightMin) {
      flag |= LEFT_TO_RIGHT_TOO_SHORT;
    }
    if (d > settings.leftToRightMax) {
      flag |= LEFT_TO_RIGHT_TOO_LONG;
    }
    if (R.iTransitionEnd < L.iTransitionEnd) {
      flag |= RIGHT_ENDED_BEFORE_LEFT;
    }
    for (std::size_t m = j; m-- > 0;) {
      if (usable[m]) {
        if (L.iTransitionEnd < strides[m][1].iTransitionEnd) {
          flag |= LEFT_ENDED_BEFORE_RIGHT;
        }
        break;
      }
    }
  }

  std::vector<bool> accepted(n);
  std::size_t nValid = 0;
  for (std::size_t j = 0; j < n; ++j) {
    accepted[j] = (flags[j] & kStrideCriteriaMask) == 0;
    nValid += accepted[j] ? 1 : 0;
    strides[j][0].valid |= flags[j];
    strides[j][1].valid |= flags[j];
  }
  strides = ExtractValid(strides, accepted);

  const DetailsGroup validation(detailsFile, detailsPrefix + "/Strides/Validations/Validation1");
  if (validation.IsOpen()) {
    validation.Attribute("nCandidates", static_cast<double>(n));
    validation.Attribute("nValid", static_cast<double>(nValid));
    for (std::size_t c = 0; c < criteria.size(); ++c) {
      double nNotMeet = 0.0;
      for (std::uint32_t flag : flags) {
        nNotMeet += (flag & criteria[c].flag) != 0 ? 1.0 : 0.0;
      }
      if (nNotMeet > 0.0) {
        const DetailsGroup criterion = validation.Child("Criterion" + NumberToString("%02d", static_cast<int>(c) + 1));
        criterion.Attribute("nNotMeet", nNotMeet);
        criterion.Attribute("description", criteria[c].description, true);
      }
    }
  }
  QUMO_LOG_INFO << "Leaving  " << kFindStridesName;
}

}  // namespace qumo::gt

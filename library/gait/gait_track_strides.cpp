// Stage 6: strides from the two feet's steps and stance periods. Every left
// step is a candidate, paired with the first right step that follows it; both
// steps get the stance period that ends before them and the one that starts
// after them. A candidate becomes a stride only when it meets all fourteen
// criteria below; the later stages work on this stride list alone.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/message.h"
#include "foundation/number_to_string.h"
#include "foundation/scoped_log.h"
#include "gait/gait_track.h"
#include "hdf/details_group.h"

namespace qumo::gt {

namespace {

constexpr char kFindStridesName[] = "qumo::gt::GaitTrack::FindStrides()";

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

// The two feet's detected steps and stance periods that candidates are made
// of, and the files an assertion writes to.
struct CandidateSource {
  const std::vector<int>& left;
  const std::vector<int>& right;
  const std::vector<Segment>& leftPeriods;
  const std::vector<Segment>& rightPeriods;
  std::shared_ptr<H5::H5File> outputFile;
  std::shared_ptr<H5::H5File> detailsFile;
};

// Candidate j's left step and its stance periods; the bit of the first
// criterion that fails, or 0.
std::uint32_t PairLeftStep(const CandidateSource& source, std::size_t j, Step& L) {
  const std::vector<int>& left = source.left;
  const bool lastCandidate = j + 1 == left.size();
  const Segment* leftBefore = StanceBefore(source.leftPeriods, L.iStep, j > 0, j > 0 ? left[j - 1] : 0);
  if (leftBefore == nullptr) {
    return NO_STILL_BEFORE_LEFT;
  }
  L.stanceBefore = *leftBefore;
  AssertCondition(L.stanceBefore.first >= L.stanceBefore.firstRaw && L.stanceBefore.last <= L.stanceBefore.lastRaw,
                  kFindStridesName, source.outputFile, source.detailsFile, INVALID_OBJECT);
  const Segment* leftAfter = StanceAfter(source.leftPeriods, L.iStep, !lastCandidate, L.iNextStepDetected);
  if (leftAfter == nullptr) {
    return NO_STILL_AFTER_LEFT;
  }
  L.stanceAfter = *leftAfter;
  return 0;
}

// The first right step at or after the left step L, before the next left
// step, and its stance periods; the bit of the first criterion that fails,
// or 0.
std::uint32_t PairRightStep(const CandidateSource& source, bool lastCandidate, const Step& L, Step& R) {
  const std::vector<int>& right = source.right;
  std::size_t i = 0;
  while (i + 1 < right.size() && right[i] < L.iStep) {
    ++i;
  }
  if (right.empty() || right[i] < L.iStep || (!lastCandidate && L.iNextStepDetected < right[i])) {
    return NO_RIGHT_STEP;
  }
  const bool lastRight = i + 1 == right.size();
  R.iStep = right[i];
  R.iNextStepDetected = lastRight ? -1 : right[i + 1];
  const Segment* rightBefore = StanceBefore(source.rightPeriods, R.iStep, i > 0, i > 0 ? right[i - 1] : 0);
  if (rightBefore == nullptr) {
    return NO_STILL_BEFORE_RIGHT;
  }
  R.stanceBefore = *rightBefore;
  const Segment* rightAfter = StanceAfter(source.rightPeriods, R.iStep, !lastRight, R.iNextStepDetected);
  if (rightAfter == nullptr) {
    return NO_STILL_AFTER_RIGHT;
  }
  R.stanceAfter = *rightAfter;
  return 0;
}

// Pairs candidate j's steps and finds their stance periods; the bit of the
// first structural criterion that fails, or 0.
std::uint32_t PairSteps(const CandidateSource& source, std::size_t j, Step& L, Step& R) {
  const bool lastCandidate = j + 1 == source.left.size();
  L.valid = 0;
  R.valid = 0;
  L.iStep = source.left[j];
  L.iNextStepDetected = lastCandidate ? -1 : source.left[j + 1];
  if (const std::uint32_t failed = PairLeftStep(source, j, L); failed != 0) {
    return failed;
  }
  if (const std::uint32_t failed = PairRightStep(source, lastCandidate, L, R); failed != 0) {
    return failed;
  }
  if (InAnyPeriod(source.leftPeriods, L.iStep)) {
    return LEFT_STEP_IN_STILL;
  }
  if (InAnyPeriod(source.rightPeriods, R.iStep)) {
    return RIGHT_STEP_IN_STILL;
  }
  return 0;
}

// The timing criteria of a paired candidate, whose transitions it sets from
// the stance periods: the bits of every one that fails.
std::uint32_t TimingFailures(const CandidateSource& source, const GaitTrackSettings& settings, double fs, Step& L,
                             Step& R) {
  std::uint32_t flag = 0;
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
                  kFindStridesName, source.outputFile, source.detailsFile, INVALID_OBJECT);
  const double dL = (L.iTransitionEnd - L.iTransitionStart) / fs;
  const double dR = (R.iTransitionEnd - R.iTransitionStart) / fs;
  if (dL < settings.transitionDurationMin || dR < settings.transitionDurationMin) {
    flag |= TRANSITION_TOO_SHORT;
  }
  if (dL > settings.transitionDurationMax || dR > settings.transitionDurationMax) {
    flag |= TRANSITION_TOO_LONG;
  }
  const double d = (R.iStep - L.iStep) / fs;
  if (d < settings.leftToRightMin) {
    flag |= LEFT_TO_RIGHT_TOO_SHORT;
  }
  if (d > settings.leftToRightMax) {
    flag |= LEFT_TO_RIGHT_TOO_LONG;
  }
  if (R.iTransitionEnd < L.iTransitionEnd) {
    flag |= RIGHT_ENDED_BEFORE_LEFT;
  }
  return flag;
}

// Whether candidate j's left transition ends before the right transition of
// the last earlier candidate that was paired. A candidate with a structural
// failure cannot be that previous stride; one that fails on timing only can.
bool LeftEndsBeforePreviousRight(const std::vector<Stride>& strides, const std::vector<bool>& paired, std::size_t j) {
  for (std::size_t m = j; m-- > 0;) {
    if (paired[m]) {
      return strides[j][0].iTransitionEnd < strides[m][1].iTransitionEnd;
    }
  }
  return false;
}

// The validation statistics: candidates, valid strides and, per criterion
// that some candidate failed, how many failed it and why.
void WriteStrideValidation(const DetailsGroup& validation, const std::vector<ValidityCriterion>& criteria,
                           const std::vector<std::uint32_t>& flags, std::size_t nValid) {
  if (!validation.IsOpen()) {
    return;
  }
  validation.Attribute("nCandidates", static_cast<double>(flags.size()));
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

}  // namespace

void GaitTrack::FindStrides() {
  const ScopedLog log(kFindStridesName);
  const std::vector<ValidityCriterion> criteria = StrideCriteria(settings);
  validityCriteria.insert(validityCriteria.end(), criteria.begin(), criteria.end());

  const CandidateSource source{feet.at(0).iSteps,    feet.at(1).iSteps, feet.at(0).iSegments,
                               feet.at(1).iSegments, outputFile,        detailsFile};
  const std::size_t n = source.left.size();
  strides.assign(n, Stride(2));
  if (n == 0) {
    Raise(kFindStridesName, INSUFFICIENT_STEPS_DETECTED,
          "No steps were detected that can be used as candidates for left-right step pairs.");
  }
  std::vector<std::uint32_t> flags(n, 0);
  std::vector<bool> paired(n, true);
  for (std::size_t j = 0; j < n; ++j) {
    Step& L = strides[j][0];
    Step& R = strides[j][1];
    flags[j] = PairSteps(source, j, L, R);
    if (flags[j] != 0) {
      paired[j] = false;
      continue;
    }
    flags[j] |= TimingFailures(source, settings, sampleRate, L, R);
    if (LeftEndsBeforePreviousRight(strides, paired, j)) {
      flags[j] |= LEFT_ENDED_BEFORE_RIGHT;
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
  WriteStrideValidation(DetailsGroup(detailsFile, detailsPrefix + "/Strides/Validations/Validation1"), criteria, flags,
                        nValid);
}

}  // namespace qumo::gt

// Initial step detection: on each foot a still period, a movement and a still
// period again, each checked for its duration, becomes a candidate step. It
// needs no knowledge of the walker; the templates are learned from it.
#include <algorithm>
#include <cmath>

#include "foundation/log.h"
#include "foundation/units.h"
#include "numeric/fir_design.h"
#include "realtime/gait_engine_implementation.h"

namespace qumo::realtime::gait {

namespace {

// Entries of a side's tracker record.
enum Entry { StillStart = 0, StillEnd = 1, AccelerationMark = 2, RateMark = 3, EndingStart = 4, EndingEnd = 5 };

// The state is read from the entries themselves, with 0 standing for unset: 0 waits for stillness,
// 1 has a starting still period, 2 and 3 have one or both movement marks, 4 has an ending still
// period open. {100, 240, 260, 0, 0, 0} gives 1 + 1 = 2. The ending entries count once both marks
// are set.
int TrackerState(const std::array<int, 6>& e) {
  if (e[StillStart] == 0) {
    return 0;
  }
  const int marks = (e[AccelerationMark] != 0) + (e[RateMark] != 0);
  if (marks < 2) {
    return 1 + marks;
  }
  return e[EndingStart] == 0 ? 3 : 4;
}

// One still period serves two candidates: the ending of one becomes the start of the next. Zeroing
// the marks and the ending puts the tracker back in state 1.
void ShiftEndingToStarting(std::array<int, 6>& e) {
  e[StillStart] = e[EndingStart];
  e[StillEnd] = e[EndingEnd];
  std::fill(e.begin() + AccelerationMark, e.end(), 0);
}

}  // namespace

void GaitTrackImplementation::InitializeDetectStepsInitial() {
  DetectStepsInitialInfo& info = detectStepsInitialInfo;
  // Series 2 * side is a foot's acceleration and 2 * side + 1 its angular rate; the filter states
  // follow the same order.
  info.magnitudes.assign(4, History(derived.historySamples));
  info.sampleCount = 0;
  info.iCandidates.assign(2, {});
  info.newStep = {false, false};
  info.initialMagnitudeFilter = DesignLowpass(upsampledRate, settings.initialCutoff, settings.initialFilterDuration);
  // Half the filter's order, rounded down: 193 taps give 96.
  info.filterDelay = static_cast<int>(info.initialMagnitudeFilter.n_elem - 1) / 2;
  QUMO_LOG_DEBUG << "Detect steps initial filter delay = " << info.filterDelay;
  info.filterStates.assign(4, StreamingFIR(info.initialMagnitudeFilter));
  info.candidateState = {};
}

void GaitTrackImplementation::DetectStepsInitial() {
  DetectStepsInitialInfo& info = detectStepsInitialInfo;
  info.sampleCount += 1;
  for (int k = 0; k < 4; ++k) {
    // The filter's negative lobes can take the output of a non-negative
    // input below zero after a burst: that is no movement at all.
    const double y = FilteredSquaredMagnitude(info.filterStates[k], info.sampleCount, info.filterDelay, k);
    info.magnitudes[k].PushBack(std::sqrt(std::max(y, 0.0)));
  }
  // Until the filter has taken in more samples than its delay, its output has no row to stand for.
  // The histories are filled all the same.
  if (info.sampleCount <= info.filterDelay) {
    return;
  }
  // Both delays are taken off so that r names the row the newest filtered values describe: a count
  // of 2000 with delays of 40 and 96 gives row 1864.
  const int r = upsampledCount - upsampleInfo.delay - info.filterDelay;
  TrackCandidate(0, r);
  TrackCandidate(1, r);
}

void GaitTrackImplementation::TrackCandidate(int side, int r) {
  DetectStepsInitialInfo& info = detectStepsInitialInfo;
  std::array<int, 6>& e = info.candidateState[side];
  const double fs = upsampledRate;
  const int state = TrackerState(e);
  QUMO_LOG_DEBUG << "DetectStepsInitial:: state = " << static_cast<double>(r) / fs << ", "
                 << static_cast<unsigned>(side) << ", " << state;
  const double a = info.magnitudes[2 * side].Newest();
  const double w = info.magnitudes[2 * side + 1].Newest();
  // Acceleration is bounded from below too, so a reading well under gravity is not stillness. With
  // the default limits, 1.09 g at a low angular rate is neither still nor a mark.
  const bool still = a > settings.stillAccelerationLow * kRecordingGravity &&
                     a < settings.stillAccelerationHigh * kRecordingGravity && w < settings.angularRateThreshold;
  const auto clear = [&e]() { e.fill(0); };
  // The marks matter as set or unset, not by their rows. A movement must show both, in either
  // order, before an ending still period is looked for.
  const auto mark = [&]() {
    if (a >= settings.markAcceleration * kRecordingGravity) {
      e[AccelerationMark] = r;
    }
    if (w >= settings.angularRateThreshold) {
      e[RateMark] = r;
    }
  };
  const auto tooLong = [&]() {
    if (r - e[StillEnd] > derived.maximumMovement) {
      QUMO_LOG_DEBUG << "DetectStepsInitial::Step candidate too long at " << static_cast<unsigned>(side) << ":" << r;
      clear();
    }
  };
  // The state was taken before this row changed anything, so a mark or still start set here takes
  // effect with the next row.
  switch (state) {
    case 0:
      QUMO_LOG_DEBUG << "DetectStepsInitial:: isStillPrimary = " << (still ? 1 : 0);
      QUMO_LOG_DEBUG << "DetectStepsInitial:: m[iPrimaryAcc] = " << a << ", m[iPrimaryGyro] = " << w;
      if (still) {
        e[StillStart] = r;
        e[StillEnd] = r;
      }
      break;
    case 1:
      if (still) {
        // The end moves on only while still rows follow one another; after a gap it stays put, and
        // the movement is timed from there.
        if (e[StillEnd] == r - 1) {
          e[StillEnd] = r;
        }
      } else if (e[StillEnd] - e[StillStart] < derived.minimumStartingStill) {
        const int length = e[StillEnd] - e[StillStart];
        clear();
        QUMO_LOG_DEBUG << "DetectStepsInitial::Starting still period too short at " << static_cast<unsigned>(side)
                       << ":" << r << ":" << length;
      } else {
        mark();
      }
      break;
    case 2:
      tooLong();
      mark();
      break;
    case 3:
      tooLong();
      if (still) {
        e[EndingStart] = r;
        e[EndingEnd] = r;
      }
      break;
    default:
      // With a limit of 193 and an ending that starts at row 1000, still rows 1001 to 1192 extend
      // it and row 1193 validates it. A row that is not still validates it earlier.
      if (still && r - e[EndingStart] < derived.endingStillWait) {
        e[EndingEnd] += 1;
      } else {
        ValidateCandidate(side, r);
      }
      break;
  }
}

void GaitTrackImplementation::ValidateCandidate(int side, int r) {
  DetectStepsInitialInfo& info = detectStepsInitialInfo;
  std::array<int, 6>& e = info.candidateState[side];
  const auto sideText = static_cast<unsigned>(side);
  // The foot paused too soon after the last still period for a step, so the pause becomes the new
  // starting still period and the marks are dropped.
  if (e[EndingStart] - e[StillEnd] < derived.minimumTransition) {
    QUMO_LOG_DEBUG << "DetectStepsInitial::Step transition too short at " << sideText << ":" << r;
    ShiftEndingToStarting(e);
    return;
  }
  // Clearing the ending alone keeps the starting period and both marks: the tracker falls back to
  // state 3 and waits for a longer rest within the same movement.
  if (e[EndingEnd] - e[EndingStart] < derived.minimumEndingStill) {
    QUMO_LOG_DEBUG << "DetectStepsInitial::Ending still period too short at " << sideText << ":" << r;
    e[EndingStart] = 0;
    e[EndingEnd] = 0;
    return;
  }
  QUMO_LOG_DEBUG << "DetectStepsInitial::Adding new initial detection step at " << sideText << ":" << r;
  // The earliest largest angular rate of the movement.
  const History& rate = info.magnitudes[2 * side + 1];
  const long long newest = static_cast<long long>(rate.size()) - 1;
  int peak = e[StillEnd];
  // Row r is the history's newest entry, so older rows are found by counting back: with 5000
  // entries and r = 1193, row 600 is entry 4999 - 593 = 4406.
  double largest = rate.At(newest - (r - e[StillEnd]));
  for (int u = e[StillEnd] + 1; u <= e[EndingStart]; ++u) {
    const double value = rate.At(newest - (r - u));
    if (value > largest) {
      largest = value;
      peak = u;
    }
  }
  info.iCandidates[side].push_back({e[StillEnd], e[EndingStart], peak});
  info.newStep[side] = true;
  ShiftEndingToStarting(e);
}

}  // namespace qumo::realtime::gait

// Per-step pipeline: the stance periods of a step window and its gait events
// (toe-off, initial contacts, mid-swing) and turn status.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "foundation/log.h"
#include "foundation/message.h"
#include "foundation/scoped_log.h"
#include "foundation/units.h"
#include "numeric/wrap_angle.h"
#include "realtime/gait_engine_implementation.h"

namespace qumo::realtime::gait {

namespace {

constexpr char kStepEventsName[] = "qumo::realtime::gait::GaitTrackImplementation::StepEvents";

// An event or stance row that would index outside the step's rows is a
// broken step, never a read out of range.
void RequireRow(bool condition) { AssertCondition(condition, kStepEventsName, INVALID_OBJECT); }

// The pitch series sets the row count that the event detectors check their indices against.
int RowsOf(const Step& step) { return static_cast<int>(step.pitch.n_elem); }

}  // namespace

// The number is padded to three digits and grows beyond them: 7 gives /Steps/Step007 and 1234
// gives /Steps/Step1234. The buffer has room for the longest int.
std::string StepGroupPath(int stepNumber) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "/Steps/Step%03d", stepNumber);
  return buffer;
}

// The result is relative to the window's start and may be negative, so callers use it as a bound
// to compare with, not as an index.
int GaitTrackImplementation::PreviousInstantRow(const Step& step) const {
  const int lo = step.iLastStep - step.iStart;
  // A foot's first template step has no previous instant (it lies before the
  // window): the stride is looked for within one gait cycle, not back to the
  // window's start, where an older stance would double the stride.
  const int gaitCycle = detectStepsTemplateInfo.gaitCycleSamples[step.side == 0 ? 0 : 1];
  // A cycle length of 0 gives nothing to look back by, and the negative row is returned as it is.
  // With lo = -200, the current instant at row 900 and a cycle of 700 samples, the bound becomes
  // row 200; a cycle of 1200 leaves it at -200.
  if (lo < 0 && gaitCycle > 0) {
    return std::max(lo, step.itStep - step.iStart - gaitCycle);
  }
  return lo;
}

// Collects the runs of still rows of the step's foot, then picks the longest one on either side of
// the step instant as stancePeriod0 and stancePeriod1. The later detectors index by these two; a
// step without a usable pair gets a valid code of 2 or more, which ends its pipeline.
void GaitTrackImplementation::FindStancePeriod(Step& step) {
  ScopedLog log("qumo::realtime::gait::GaitTrackImplementation::FindStancePeriod(qumo::realtime::gait::Step& step)");
  const int s = step.side;
  const int n = static_cast<int>(step.magnitudes.n_rows);
  AssertCondition(step.magnitudes.n_cols == 4 && (s == 0 || s == 1), kStepEventsName, INVALID_OBJECT);
  // The limits are squared because the magnitude columns hold squared values; this saves a root
  // for every row.
  const double low = std::pow(settings.stanceAccelerationLow * kRoundedGravity, 2);
  const double high = std::pow(settings.stanceAccelerationHigh * kRoundedGravity, 2);
  const double rate = settings.stanceAngularRate * settings.stanceAngularRate;
  std::vector<int> starts;
  std::vector<int> ends;
  bool open = false;
  for (int i = 0; i < n; ++i) {
    const double a = step.magnitudes(i, 2 * s);
    const bool still = a > low && a < high && step.magnitudes(i, 2 * s + 1) < rate;
    if (still && !open) {
      starts.push_back(i);
      open = true;
    } else if (!still && open) {
      // The end is the first row that is no longer still, so ends - starts is the number of still
      // rows.
      ends.push_back(i);
      open = false;
    }
  }
  // A run still open at the window's end is closed on the last row itself, which keeps the end a
  // valid index.
  if (open) {
    ends.push_back(n - 1);
  }
  const DetailsGroup stepGroup = Details(StepGroupPath(step.stepNumber));
  // Written before any rejection below, so rejected steps have these signals in their group too.
  if (stepGroup.IsOpen()) {
    stepGroup.Write("magnitudesSP",
                    arma::mat(arma::join_rows(step.magnitudes.col(2 * s), step.magnitudes.col(2 * s + 1))));
  }
  if (starts.size() != ends.size()) {
    QUMO_LOG_DEBUG << "Invalid step: Unmatched start and end times for still periods!";
    step.valid = 2;
    return;
  }
  QUMO_LOG_DEBUG << "step.iLastStep = " << step.iLastStep;
  for (std::size_t k = 0; k < starts.size(); ++k) {
    QUMO_LOG_DEBUG << "Still period " << k << ": " << starts[k] << ", " << ends[k];
  }
  // The previous and the current step instant as rows of the window.
  const int hi = step.itStep - step.iStart;
  const int lo = PreviousInstantRow(step);
  int before = -1;
  int after = -1;
  for (std::size_t k = 0; k < starts.size(); ++k) {
    const int length = ends[k] - starts[k];
    // Among equally long periods the earliest is kept. With lo = 100 and hi = 700, the runs
    // 150-300, 400-430 and 900-1000 give 150-300 before and 900-1000 after.
    if (starts[k] > lo && starts[k] < hi && (before < 0 || length > ends[before] - starts[before])) {
      before = static_cast<int>(k);
    }
    if (ends[k] > hi && (after < 0 || length > ends[after] - starts[after])) {
      after = static_cast<int>(k);
    }
  }
  if (before < 0 || after < 0) {
    QUMO_LOG_DEBUG << "Invalid step: Not enough still periods found";
    step.valid = 3;
    return;
  }
  step.stancePeriod0 = {starts[before], ends[before]};
  step.stancePeriod1 = {starts[after], ends[after]};
  // A single period lying across the step instant can win both searches; it then overlaps itself
  // and is rejected here.
  if (step.stancePeriod0[1] >= step.stancePeriod1[0]) {
    QUMO_LOG_DEBUG << "Invalid step: Unable to find still periods before and after";
    step.valid = 4;
  }
}

// Pitch is positive toe down here, so its peak between the starts of the two stances is the
// steepest push-off. Toe-off is the first row to reach halfway from the lowest pitch before that
// peak up to it: -0.2 and 1.0 rad put the threshold at 0.4 rad.
void GaitTrackImplementation::DetectToeOff(Step& step) {
  const int n = RowsOf(step);
  RequireRow(step.stancePeriod0.size() == 2 && step.stancePeriod1.size() == 2);
  const int a = step.stancePeriod0[0];
  const int b = step.stancePeriod1[0];
  RequireRow(0 <= a && a <= b && b < n && step.stancePeriod0[1] < n);
  step.pitchToeOff = std::numeric_limits<double>::lowest();
  const arma::vec span = step.pitch.subvec(a, b);
  const int r = a + static_cast<int>(span.index_max());
  const double pmax = step.pitch(r);
  const double pmin = step.pitch.subvec(a, r).min();
  // Kept if no row passes the comparison, as with NaN pitches; finite ones pass at the peak row at
  // the latest.
  step.iToeOff2 = step.stancePeriod0[1];
  for (int i = a; i <= b; ++i) {
    if (step.pitch(i) >= (pmax + pmin) * 0.5) {
      step.iToeOff2 = i;
      step.pitchToeOff = step.pitch(i);
      break;
    }
  }
}

// Finds two contacts: iInitialContact2, which ends this swing, and iInitialContact, which began
// the stride. It needs iToeOff2 from DetectToeOff. The first search is narrowed in turn by peak
// forward velocity, strongest deceleration after it and the end of braking; the lowest pitch, toe
// up, from toe-off to there is the contact.
void GaitTrackImplementation::DetectInitialContact(Step& step) {
  const int n = RowsOf(step);
  // A matrix without columns becomes an empty vector, which the size check below refuses.
  const arma::vec v = step.velocity.n_cols > 0 ? arma::vec(step.velocity.col(0)) : arma::vec();
  const arma::vec f = step.finalAcceleration.n_cols > 0 ? arma::vec(step.finalAcceleration.col(0)) : arma::vec();
  const int iMin = step.iToeOff2;
  int iMax = n - 1;
  AssertCondition(iMin >= 0 && iMax >= iMin && static_cast<int>(v.n_elem) == n && static_cast<int>(f.n_elem) == n,
                  kStepEventsName, INVALID_OBJECT);
  QUMO_LOG_DEBUG << "Finding maximum forward velocity";
  const int iVelocityMax = iMin + static_cast<int>(v.subvec(iMin, iMax).index_max());
  QUMO_LOG_DEBUG << "Finding maximum deceleration";
  const int iAccelerationMin = iVelocityMax + static_cast<int>(f.subvec(iVelocityMax, iMax).index_min());
  QUMO_LOG_DEBUG << "After finding the time of maximum forward velocity and maximum deceleration";
  QUMO_LOG_DEBUG << "cStep            = " << step.stepNumber;
  QUMO_LOG_DEBUG << "iVelocityMax     = " << iVelocityMax;
  QUMO_LOG_DEBUG << "iAccelerationMin = " << iAccelerationMin;
  QUMO_LOG_DEBUG << "iMin             = " << iMin;
  QUMO_LOG_DEBUG << "iMax             = " << iMax;
  QUMO_LOG_DEBUG << "Making sure iMin and iMax overlap by at least one sample";
  // The loop reads v(u + 1), so it must stop one row short of the last.
  const int w = std::min(iMax, n - 2);
  for (int u = iAccelerationMin; u <= w; ++u) {
    // With the default limits, toe-off at row 400, peak velocity at 620, strongest braking at 700
    // and an acceleration of -0.8 m/s2 at row 745, iMax becomes 745 and pitch is searched over
    // rows 400 to 745.
    if (v(u + 1) > v(u) || v(u) <= settings.contactVelocity || f(u) > -settings.contactDeceleration) {
      iMax = std::min(u, iMax);
      break;
    }
  }
  QUMO_LOG_DEBUG << "New iMax               = " << iMax;
  QUMO_LOG_DEBUG << "forwardVelocityMinimum = " << settings.contactVelocity;
  QUMO_LOG_DEBUG << "velocityMax            = " << v(iVelocityMax);
  QUMO_LOG_DEBUG << "velocity at iMax       = " << v(iMax);
  if (iMax >= 1) {
    QUMO_LOG_DEBUG << "Previous Velocity      = " << v(iMax - 1);
  }
  AssertCondition(iMax >= iMin, kStepEventsName, INVALID_OBJECT);
  step.pitchInitialContact = std::numeric_limits<double>::max();
  for (int i = iMin; i <= iMax; ++i) {
    if (step.pitch(i) < step.pitchInitialContact) {
      step.iInitialContact2 = i;
      step.pitchInitialContact = step.pitch(i);
    }
  }
  RequireRow(step.stancePeriod0.size() == 2 && step.stancePeriod0[1] < n && step.iToeOff >= 0);
  const int e = step.stancePeriod0[1];
  // The contact that begins the stride ends this foot's previous swing, which
  // holds the previous step instant: rows before it belong to earlier strides
  // of the window, whose contacts would stretch the stride's arm and trunk
  // ranges over two gait cycles.
  const int first = std::max(step.iToeOff, PreviousInstantRow(step));
  // When the bound is not before the stance's end there is nothing to search, and iInitialContact
  // keeps the value it came with.
  if (first < e) {
    double lowest = std::numeric_limits<double>::max();
    // Going backwards with a strict comparison, equal pitches resolve to the row nearest the
    // stance's end.
    for (int i = e; i > first; --i) {
      if (step.pitch(i) < lowest) {
        lowest = step.pitch(i);
        step.iInitialContact = i;
      }
    }
  }
  // CalculateMetrics takes its ranges from the first contact to the second, so their order must
  // hold before it runs.
  if (step.iInitialContact >= step.iInitialContact2) {
    QUMO_LOG_DEBUG << "Invalid step: Out of order initial contact detections: " << step.iInitialContact << " and "
                   << step.iInitialContact2;
    step.valid = 5;
  }
  QUMO_LOG_DEBUG << "Finished detecting initial contact";
}

// Mid-swing is the earliest row of greatest forward velocity from iToeOff, not iToeOff2, to the
// contact ending the swing; DetectInitialContact must have run.
void GaitTrackImplementation::DetectMidswing(Step& step) {
  QUMO_LOG_DEBUG << "Detecting Midswing";
  const int n = RowsOf(step);
  AssertCondition(step.velocity.n_cols > 0 && step.iInitialContact2 >= 0 &&
                      step.iInitialContact2 < static_cast<int>(step.velocity.n_rows) && step.iInitialContact2 < n &&
                      step.iToeOff >= 0 && step.iToeOff <= step.iInitialContact2,
                  kStepEventsName, INVALID_OBJECT);
  // If every velocity in the range is NaN, no comparison succeeds and row 0 remains.
  step.iMidswing = 0;
  double fastest = std::numeric_limits<double>::lowest();
  for (int i = step.iToeOff; i <= step.iInitialContact2; ++i) {
    if (step.velocity(i, 0) > fastest) {
      fastest = step.velocity(i, 0);
      step.iMidswing = i;
      step.pitchMidswing = step.pitch(i);
    }
  }
}

void GaitTrackImplementation::DetectTurn(Step& step) {
  const int n = static_cast<int>(step.heading.n_elem);
  RequireRow(step.stancePeriod0.size() == 2 && step.stancePeriod1.size() == 2 && step.stancePeriod0[1] >= 0 &&
             step.stancePeriod0[1] < n && step.stancePeriod1[0] >= 0 && step.stancePeriod1[0] < n);
  // The difference is wrapped so that crossing the half turn does not look like a turn: from 175
  // to -175 degrees is a change of 10, not -350.
  const double headingChange = WrapAngle(step.heading(step.stancePeriod1[0]) - step.heading(step.stancePeriod0[1]));
  if (std::abs(headingChange) > derived.turnHeading) {
    // A turn is a mark, not a rejection: codes below 2 let the pipeline go on, so the metrics are
    // reported with flag 1, but the templates are not adapted.
    step.valid = 1;
    QUMO_LOG_DEBUG << "Turn detected: headingChange = " << headingChange;
  }
}

}  // namespace qumo::realtime::gait

// The postural-adjustment analyser's signals and the first step of each foot.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "balance/anticipatory_postural_adjustment.h"
#include "balance/sway_analysis.h"
#include "foundation/log.h"
#include "foundation/message.h"
#include "foundation/resources.h"
#include "hdf/details_group.h"
#include "numeric/iir_filter.h"
#include "recording/monitor_set.h"
#include "recording/still_periods.h"

namespace qumo {

namespace {

constexpr char kFindFirstStepName[] =
    "qumo::apa::StepSegment qumo::apa::FindFirstStep(const arma::vec &gyro, const arma::vec &accMagnitude)";
constexpr double kRateTolerance = 0.001;  // Hz

struct Lowpass {
  arma::vec b;
  arma::vec a;
};

// The two fixed tables: [0] at 3 Hz, [1] at 3.5 Hz.
std::vector<Lowpass> ReadLowpasses() {
  const std::vector<double> values = resources::Numbers("apa_lowpass.tsv");
  // The loop below reads indices up to 19, so a table of another size must be refused first.
  AssertCondition(values.size() == 20, "qumo::AnticipatoryPosturalAdjustment ReadLowpasses()", INVALID_FILE,
                  "The postural-adjustment filter table must hold 5 rows of b and a for two filters.");
  std::vector<Lowpass> filters(2, Lowpass{arma::vec(5), arma::vec(5)});
  for (arma::uword k = 0; k < 5; ++k) {
    for (std::size_t f = 0; f < 2; ++f) {
      // Each row holds b and a of the first filter, then b and a of the second: row 2 of filter 1
      // is read from values 10 and 11.
      filters[f].b(k) = values[4 * k + 2 * f];
      filters[f].a(k) = values[4 * k + 2 * f + 1];
    }
  }
  return filters;
}

// Callers see one common message whatever went wrong; the particular reason goes only to the debug
// log.
[[noreturn]] void FirstStepNotFound(const std::string& reason) {
  QUMO_LOG_DEBUG << reason;
  Raise(kFindFirstStepName, INSUFFICIENT_STEPS_DETECTED,
        "The algorithm for anticipatory postural analysis did not detect the first step.");
}

// One row of first and last per period; no periods give a matrix of 0 rows and 2 columns.
arma::mat StillPeriodRows(const std::vector<StillPeriod>& periods) {
  arma::mat rows(periods.size(), 2);
  for (std::size_t k = 0; k < periods.size(); ++k) {
    rows(k, 0) = periods[k].first;
    rows(k, 1) = periods[k].last;
  }
  return rows;
}

}  // namespace

// Finds the first dip past the threshold, then walks outward from its minimum. For rates 0, 0,
// 0.05, 0.4, 0.8, -1, -3, -2, 0.9, 0.5, 0.05, 0 and default settings, thr is -0.3 and the minimum
// is at 6. The negative run is 5 to 7, the peaks are at 4 and 8, and the rate is back at rest at 2
// and 10, so start = 2 and end = 10.
AnticipatoryPosturalAdjustment::StepSegment AnticipatoryPosturalAdjustment::FindFirstStep(
    const arma::vec& gyro, const arma::vec& /*accMagnitude*/, const AnticipatoryPosturalAdjustmentSettings& s) {
  const arma::vec& g = gyro;
  // Signed indices: the walks compare with n - 1 and n - 2.
  const auto n = static_cast<std::int64_t>(g.n_elem);
  const std::string reachedEnd = "Reached end of recording while looking for the first step";
  // Has to come before g.min(), which has no value for an empty series.
  if (n < 4) {
    FirstStepNotFound(reachedEnd);
  }
  const auto at = [&g](std::int64_t i) { return g(static_cast<arma::uword>(i)); };
  // The ceiling keeps small wobbles from counting as a swing: a deepest rate of -5 gives -0.5, but
  // one of -1 gives -0.2 instead of -0.1.
  const double thr = std::min(s.swingThresholdShare * g.min(), s.swingThresholdCeiling);
  // With a share of at most 1 this happens only when even the deepest rate stays above the
  // ceiling.
  if (g.min() > thr) {
    FirstStepNotFound("The threshold for the gyroscopes during step detection was never met.");
  }
  std::int64_t c = 0;
  while (c < n - 1 && at(c) > thr) {
    ++c;
  }
  // Goes down to the first local minimum after the crossing, which need not be the deepest of the
  // series.
  while (c < n - 2 && at(c) > at(c + 1)) {
    ++c;
  }
  // The walk down ran into the end, so no rise after the minimum was seen and the swing may be
  // incomplete.
  if (c >= n - 2) {
    FirstStepNotFound(reachedEnd);
  }
  std::int64_t swingStart = c;
  while (swingStart > 1 && at(swingStart - 1) < 0.0) {
    --swingStart;
  }
  // c is 0 when the series opens at its swing minimum. Raising it to 1 lets the walks below stay
  // at 1, and the start check then refuses the step.
  swingStart = std::max<std::int64_t>(swingStart, 1);
  std::int64_t swingEnd = c;
  while (swingEnd < n - 2 && at(swingEnd + 1) < 0.0) {
    ++swingEnd;
  }
  std::int64_t preSwingPeak = swingStart;
  while (preSwingPeak > 1 && at(preSwingPeak - 1) > at(preSwingPeak)) {
    --preSwingPeak;
  }
  std::int64_t start = preSwingPeak;
  // Does not move at all when the peak itself is no higher than footRestRate; the start is then
  // the peak.
  while (start > 1 && at(start) > s.footRestRate) {
    --start;
  }
  // Sample 1 is where the backward walks stop, so arriving there does not show that the foot was
  // ever at rest.
  if (start <= 1) {
    FirstStepNotFound(
        "Could not catch the foot lift, possibly because the recording started while the foot was being lifted.");
  }
  std::int64_t postSwingPeak = swingEnd;
  while (postSwingPeak < n - 2 && at(postSwingPeak + 1) > at(postSwingPeak)) {
    ++postSwingPeak;
  }
  std::int64_t end = swingEnd;
  // The swing must be answered by a positive rotation as large as the threshold: with thr = -0.5,
  // a peak of 0.3 leaves the end at swingEnd.
  if (!(at(postSwingPeak) < -thr) && postSwingPeak < n - 1) {
    std::int64_t k = postSwingPeak;
    while (k < n - 1 && at(k) > s.footRestRate) {
      ++k;
    }
    // At the last sample the return to rest was not seen, so swingEnd stays as the end.
    if (k < n - 1) {
      end = k;
    }
  }
  const auto index = [](std::int64_t i) { return static_cast<std::uint64_t>(i); };
  return {index(start), index(preSwingPeak), index(swingStart), index(swingEnd), index(postSwingPeak), index(end)};
}

void AnticipatoryPosturalAdjustment::PrepareSignals() {
  if (firstTurnStart < 0) {
    // The replacement is stored in the member, so later runs on this object find it already set.
    firstTurnStart = static_cast<int>(monitorSet.GetNoSamples()) - 1;
  }
  const double fs = monitorSet.sampleRate;
  // The tables are fixed 128 Hz designs: at any other rate they would filter
  // at other cut-offs.
  AssertCondition(
      std::abs(fs - kDesignRate) <= kRateTolerance, kAnalyzeName, outputFile, detailsFile, INVALID_SAMPLE_RATE,
      "The postural-adjustment filters are 128 Hz designs; the sample rate is " + std::to_string(fs) + " Hz.");
  const std::vector<Lowpass> lowpass = ReadLowpasses();
  const auto at3Hz = [&](const arma::vec& x) { return filtfilt(lowpass[0].b, lowpass[0].a, x); };
  const auto at35Hz = [&](const arma::vec& x) { return filtfilt(lowpass[1].b, lowpass[1].a, x); };
  const DetailsGroup root(detailsFile, detailsPrefix);

  const arma::mat lumbarAcc = monitorSet.GetSensorData(monitors::LumbarSpine, monitors::Accelerometer);
  const arma::mat lumbarGyro = monitorSet.GetSensorData(monitors::LumbarSpine, monitors::Gyroscope);
  std::vector<StillPeriod> stillPeriods;
  // Stillness is judged on the unfiltered lumbar data, before any sign is changed.
  DetectStillPeriods(lumbarAcc, lumbarGyro, fs, stillPeriods, GetDefaultStillPeriodDetectionParameters(), nullptr, "");
  // Only the standing before the walk is the reference for gravity.
  if (stillPeriods.size() > 1) {
    stillPeriods.resize(1);
  }
  root.Write("stillPeriods", StillPeriodRows(stillPeriods));

  Signals& x = signals;
  // Two versions of each channel are needed: the 3.5 Hz one is scanned for candidates and peaks,
  // the 3 Hz one serves the candidate threshold. Its AP and V are filtered too because Reorient
  // takes all three axes together.
  x.accV3Hz = at3Hz(lumbarAcc.col(0));
  x.accML3Hz = at3Hz(lumbarAcc.col(1));
  x.accAP3Hz = at3Hz(lumbarAcc.col(2));
  x.accV = at35Hz(lumbarAcc.col(0));
  x.accML = at35Hz(lumbarAcc.col(1));
  x.accAP = at35Hz(lumbarAcc.col(2));
  // Gravity reads negative on V as the sensor is meant to be worn; one
  // channel changes sign so that the frame stays right-handed.
  if (arma::mean(x.accV) > 0.0) {
    QUMO_LOG_INFO << "The lumbar sensor may have been worn upside down. Attempting to fix in analysis. Make sure the "
                     "port is facing downwards.";
    x.accV = -x.accV;
    x.accV3Hz = -x.accV3Hz;
  } else {
    x.accML = -x.accML;
    x.accML3Hz = -x.accML3Hz;
  }
  // Despite the suffix, these are already filtered and sign-corrected; only the reorientation to
  // gravity is still to come.
  root.Write("accMLorig", x.accML);
  root.Write("accAPorig", x.accAP);
  root.Write("accVorig", x.accV);
  const arma::mat turned = sway::Reorient(x.accML, x.accAP, x.accV, fs, stillPeriods);
  x.accML = turned.col(0);
  x.accAP = turned.col(1);
  x.accV = turned.col(2);
  // Uses the same still periods as the 3.5 Hz call, so both versions refer to the same stretch of
  // standing.
  const arma::mat turned3Hz = sway::Reorient(x.accML3Hz, x.accAP3Hz, x.accV3Hz, fs, stillPeriods);
  x.accML3Hz = turned3Hz.col(0);
  x.accAP3Hz = turned3Hz.col(1);
  x.accV3Hz = turned3Hz.col(2);
  root.Write("accML", x.accML);
  root.Write("accAP", x.accAP);
  root.Write("accV", x.accV);
  root.Write("accML3Hz", x.accML3Hz);
  root.Write("accAP3Hz", x.accAP3Hz);
  root.Write("accV3Hz", x.accV3Hz);

  const arma::mat leftAcc = monitorSet.GetSensorData(monitors::LeftFoot, monitors::Accelerometer);
  const arma::mat leftGyro = monitorSet.GetSensorData(monitors::LeftFoot, monitors::Gyroscope);
  const arma::mat rightGyro = monitorSet.GetSensorData(monitors::RightFoot, monitors::Gyroscope);
  const arma::mat rightAcc = monitorSet.GetSensorData(monitors::RightFoot, monitors::Accelerometer);
  x.gyroAPLeft = at35Hz(leftGyro.col(1));
  x.gyroAPRight = at35Hz(rightGyro.col(1));
  // Sums across the columns for one value per sample, with no square root taken. The step search
  // receives these magnitudes but does not read them; they are kept for the details.
  x.accMagLeft = at35Hz(arma::sum(arma::square(leftAcc), 1));
  x.accMagRight = at35Hz(arma::sum(arma::square(rightAcc), 1));
  root.Write("gyroAPLeft", x.gyroAPLeft);
  root.Write("gyroAPRight", x.gyroAPRight);
  root.Write("accMagLeft", x.accMagLeft);
  root.Write("accMagRight", x.accMagRight);
  root.Attribute("sampleRate", fs);
}

void AnticipatoryPosturalAdjustment::FindFirstSteps() {
  // Both feet need a first step: when the left search throws, the right foot is not searched, and
  // rightFirstStep keeps its previous value.
  try {
    leftFirstStep = FindFirstStep(signals.gyroAPLeft, signals.accMagLeft, settings);
    rightFirstStep = FindFirstStep(signals.gyroAPRight, signals.accMagRight, settings);
  } catch (const Message&) {
    QUMO_LOG_DEBUG << kAnalyzeName;
    QUMO_LOG_DEBUG << "Caught an qumo::Message while looking for the first step. Rethrowing.";
    throw;
  }
  // Later code casts firstTurnStart to an unsigned index, so a negative value or one past the end
  // has to be stopped here.
  AssertCondition(firstTurnStart >= 0, kAnalyzeName, outputFile, detailsFile, INVALID_OBJECT);
  AssertCondition(static_cast<std::int64_t>(firstTurnStart) < static_cast<std::int64_t>(signals.gyroAPLeft.n_elem),
                  kAnalyzeName, outputFile, detailsFile, INVALID_OBJECT);
  // On equal onsets the right foot leads.
  leftFootLeads = leftFirstStep.start < rightFirstStep.start;
  const StepSegment& leading = leftFootLeads ? leftFirstStep : rightFirstStep;
  // A step that starts exactly at the turn's first sample is still accepted.
  if (leading.start > static_cast<std::uint64_t>(firstTurnStart)) {
    Raise(kAnalyzeName, TURN_AT_RECORDING_START,
          "The anticipatory adjustment algorithm requires that the subject is still at the beginning of the "
          "recording.");
  }
  const DetailsGroup root(detailsFile, detailsPrefix);
  root.Write("firstStepSegment", arma::vec{double(leading.start), double(leading.swingEnd)});
  // The start is at most swingEnd and the end at least swingEnd, so neither range can be reversed.
  root.Write("gyroAPLeftFirstStep", signals.gyroAPLeft.subvec(leftFirstStep.start, leftFirstStep.end).eval());
  root.Write("gyroAPRightFirstStep", signals.gyroAPRight.subvec(rightFirstStep.start, rightFirstStep.end).eval());
  if (leading.swingEnd == 0) {
    Raise(kAnalyzeName, INSUFFICIENT_STEPS_DETECTED,
          "The algorithm for anticipatory postural analysis did not detect the first step. Please make sure the "
          "subject remains still during the period preceding the first step.");
  }
}

}  // namespace qumo

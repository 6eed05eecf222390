// Turns of the trunk inside the gait sequences: excursions of the low-passed
// yaw rate, the pauses between them, and the passes that clean the list.
#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "foundation/log.h"
#include "foundation/message.h"
#include "foundation/units.h"
#include "hdf/details_group.h"
#include "numeric/calculus.h"
#include "numeric/iir_filter.h"
#include "numeric/peaks.h"
#include "numeric/resample.h"
#include "passive/lumbar_passive.h"
#include "recording/monitor_set.h"

namespace qumo {

namespace {

// Every time and index of the detector is at this rate, whatever the
// recording's own.
constexpr double kTurnRate = 128.0;  // Hz
// A record's times lie this many samples after its first and last index.
constexpr double kTurnTimeOffset = 2.0;
const char kTurnDetailsRoot[] = "/DetectTurnsMobiliseD";

// Fourth-order Butterworth low-pass, 1.5 Hz at 128 Hz, unit gain at 0 Hz.
const LumbarPassive::TransferFunction& TurnLowpass() {
  static const LumbarPassive::TransferFunction filter{
      {1.671544608923359e-06, 6.686178435693436e-06, 1.0029267653540153e-05, 6.686178435693436e-06,
       1.671544608923359e-06},
      {1.0, -3.807613766840362, 5.441131781058548, -3.4584200460399415, 0.824928776535498}};
  return filter;
}

// The samples k where the signal minus `level` changes sign or touches zero
// between k and k + 1; the last sample pairs with the first.
std::vector<arma::uword> LevelCrossings(const arma::vec& rate, double level) {
  std::vector<arma::uword> crossings;
  const arma::uword n = rate.n_elem;
  for (arma::uword k = 0; k < n; ++k) {
    const arma::uword next = k + 1 < n ? k + 1 : 0;
    if ((rate(k) - level) * (rate(next) - level) <= 0.0) crossings.push_back(k);
  }
  return crossings;
}

LumbarPassive::Turn TurnRecord(double firstTime, double lastTime, double angle, arma::vec angularVelocity) {
  LumbarPassive::Turn record;
  record.start = firstTime;
  record.end = lastTime;
  record.duration = lastTime - firstTime;
  record.angle = angle;
  record.angularVelocity = std::move(angularVelocity);
  record.valid = true;
  return record;
}

void RemoveInvalidTurns(std::vector<LumbarPassive::Turn>& turns) {
  turns.erase(std::remove_if(turns.begin(), turns.end(), [](const LumbarPassive::Turn& t) { return !t.valid; }),
              turns.end());
}

// One column of the turn tables.
template <typename Field>
arma::vec TurnColumn(const std::vector<LumbarPassive::Turn>& turns, Field field) {
  arma::vec column(turns.size());
  for (std::size_t k = 0; k < turns.size(); ++k) column(k) = field(turns[k]);
  return column;
}

void WriteTurnTable(const DetailsGroup& group, const std::vector<LumbarPassive::Turn>& turns) {
  if (!group.IsOpen()) return;
  group.Write("tStart", TurnColumn(turns, [](const LumbarPassive::Turn& t) { return t.start; }));
  group.Write("tEnd", TurnColumn(turns, [](const LumbarPassive::Turn& t) { return t.end; }));
  group.Write("angle", TurnColumn(turns, [](const LumbarPassive::Turn& t) { return t.angle; }));
  group.Write("duration", TurnColumn(turns, [](const LumbarPassive::Turn& t) { return t.duration; }));
  group.Write("valid", TurnColumn(turns, [](const LumbarPassive::Turn& t) { return t.valid ? 1.0 : 0.0; }));
}

using Turn = LumbarPassive::Turn;

// The yaw rate (left positive, rad/s) at the detector's rate: the recording's
// gyroscope x axis, sign changed, resampled by `factors` when they differ.
// Only the yaw axis is needed: resampling it alone gives the same samples as
// resampling the whole matrix, at a third of the cost.
arma::vec YawRateAtTurnRate(const arma::subview<double>& gyroscope, std::pair<int, int> factors) {
  arma::vec yawRate = gyroscope.col(0);
  yawRate *= -1.0;
  if (factors.first != factors.second) {
    yawRate = arma::vec(ResamplePolyphase(arma::mat(yawRate), factors.first, factors.second, nullptr, ""));
  }
  return yawRate;
}

// The first and last sample of a gait sequence on the detector's rate,
// clipped to the signal's `lastSample`; false when it holds fewer than two.
bool SequenceSamples(const LumbarPassive::GaitSequence& sequence, double lastSample, arma::uword& first,
                     arma::uword& last) {
  const double from = std::max(std::round(kTurnRate * sequence.start), 0.0);
  const double to = std::min(std::floor(kTurnRate * sequence.end) - 1.0, lastSample);
  // Also false for a non-finite start or end.
  if (!(to - from >= 1.0)) return false;
  first = static_cast<arma::uword>(from);
  last = static_cast<arma::uword>(to);
  return true;
}

// The turn records of one gait sequence, appended to `turns`: `rate` and
// `raw` are the low-passed and the unfiltered yaw rate over its samples, the
// first of which is sample s0 of the recording, and `yawAngle` the
// integrated low-passed rate. A run beyond +-peakRate spans the samples
// between the crossings of +-boundaryRate (the peak's sign) around it; between
// two turns a pause record spans the gap.
void AppendSequenceTurns(const arma::vec& rate, const arma::vec& raw, const arma::vec& yawAngle, arma::uword s0,
                         double peakRate, double boundaryRate, std::vector<Turn>& turns) {
  const arma::uword n = rate.n_elem;
  const auto time = [&](arma::uword index) { return (static_cast<double>(s0 + index) + kTurnTimeOffset) / kTurnRate; };

  arma::uvec minima, maxima;
  DetectExtrema(rate, peakRate, minima, maxima);
  // (index, turning left) of every peak, in time order.
  std::vector<std::pair<arma::uword, bool>> peaks;
  for (const arma::uword p : maxima) peaks.emplace_back(p, true);
  for (const arma::uword p : minima) peaks.emplace_back(p, false);
  std::sort(peaks.begin(), peaks.end());
  // A turn is bounded by the crossings of the boundary rate of its own
  // sign, so that a turn to the right ends where a mirrored left one would.
  const std::vector<arma::uword> leftCrossings = LevelCrossings(rate, boundaryRate);
  const std::vector<arma::uword> rightCrossings = LevelCrossings(rate, -boundaryRate);

  arma::uword previousEnd = 0;
  for (std::size_t j = 0; j < peaks.size(); ++j) {
    const arma::uword p = peaks[j].first;
    const std::vector<arma::uword>& crossings = peaks[j].second ? leftCrossings : rightCrossings;
    const auto after = std::upper_bound(crossings.begin(), crossings.end(), p);
    const auto before = std::lower_bound(crossings.begin(), crossings.end(), p);
    const arma::uword startIdx = before == crossings.begin() ? 0 : *(before - 1);
    const arma::uword endIdx = after == crossings.end() ? n - 1 : *after;
    if (j > 0) {
      // The pause starts two samples after the previous turn's end index,
      // its samples two before that.
      const arma::uword q = previousEnd + static_cast<arma::uword>(kTurnTimeOffset);
      if (startIdx > q) {
        turns.push_back(TurnRecord(static_cast<double>(s0 + q) / kTurnRate, time(startIdx),
                                   yawAngle(startIdx) - yawAngle(q), raw.subvec(q - 2, startIdx)));
      }
    }
    turns.push_back(
        TurnRecord(time(startIdx), time(endIdx), yawAngle(endIdx) - yawAngle(startIdx), raw.subvec(startIdx, endIdx)));
    previousEnd = endIdx;
  }
}

// Two peaks of one excursion give the same record twice.
void DropRepeatedTurns(std::vector<Turn>& turns) {
  for (std::size_t k = 1; k < turns.size(); ++k) {
    if (turns[k].start == turns[k - 1].start) turns[k].valid = false;
  }
  RemoveInvalidTurns(turns);
}

// A record shorter than `mergeDuration` takes in the next one when both turn
// the same way.
void MergeShortTurns(std::vector<Turn>& turns, double mergeDuration) {
  for (std::size_t k = 1; k < turns.size(); ++k) {
    Turn& w = turns[k - 1];
    Turn& v = turns[k];
    if (w.duration < mergeDuration && v.angle * w.angle > 0.0 && w.valid) {
      v.valid = false;
      w.end = v.end;
      const arma::vec kept =
          w.angularVelocity.is_empty() ? w.angularVelocity : w.angularVelocity.head(w.angularVelocity.n_elem - 1);
      w.angularVelocity = arma::join_cols(kept, v.angularVelocity);
      w.angle += v.angle - (v.angularVelocity.is_empty() ? 0.0 : v.angularVelocity(0) / kTurnRate);
      w.duration += v.duration;
    }
  }
  RemoveInvalidTurns(turns);
}

// Marks valid the turns that last `shortest` to `longest` seconds and turn
// through at least `smallestAngle` radians, bounds included. Written as tests
// that pass, so that a NaN duration or angle fails them.
void MarkLastingTurns(std::vector<Turn>& turns, double shortest, double longest, double smallestAngle) {
  for (Turn& turn : turns) {
    const bool lasting = turn.duration >= shortest && turn.duration <= longest;
    turn.valid = lasting && std::abs(turn.angle) >= smallestAngle;
  }
}

// The mean and the largest (signed) unfiltered yaw rate of a turn in deg/s,
// NaN without samples, and its angle turned into degrees.
void FinishTurn(Turn& turn) {
  const arma::vec& samples = turn.angularVelocity;
  if (samples.is_empty()) {
    turn.meanAngularVelocity = arma::datum::nan;
    turn.peakAngularVelocity = arma::datum::nan;
  } else {
    arma::uword largest = 0;
    for (arma::uword i = 1; i < samples.n_elem; ++i) {
      if (std::abs(samples(i)) > std::abs(samples(largest))) largest = i;
    }
    turn.meanAngularVelocity = arma::mean(samples) * kDegreesPerRadian;
    turn.peakAngularVelocity = samples(largest) * kDegreesPerRadian;
  }
  turn.angle *= kDegreesPerRadian;
}

}  // namespace

void LumbarPassive::DetectTurns(TurnDetectionAlgorithm algorithm) {
  AssertCondition(algorithm == NoTurnDetection || algorithm == MobiliseD,
                  "void qumo::LumbarPassive::DetectTurns(TurnDetectionAlgorithm algorithm)", outputFile, detailsFile,
                  INVALID_ARGUMENT);
  if (algorithm == MobiliseD) DetectTurnsMobiliseD();
  turnsDetected = true;
}

void LumbarPassive::DetectTurnsMobiliseD() {
  const DetailsGroup root(detailsFile, kTurnDetailsRoot);
  const arma::subview<double> gyroscope = LumbarGyroscope();
  const arma::vec yawRate = YawRateAtTurnRate(gyroscope, ResamplingFactors(monitorSet.sampleRate, kTurnRate));
  const TransferFunction& lowpass = TurnLowpass();
  const arma::vec filtered = yawRate.is_empty() ? yawRate : filtfilt(lowpass.b, lowpass.a, yawRate);
  const double lastSample = static_cast<double>(filtered.n_elem) - 1.0;

  for (std::size_t g = 0; g < gaitSequences.size(); ++g) {
    const GaitSequence& sequence = gaitSequences[g];
    arma::uword s0 = 0;
    arma::uword e0 = 0;
    if (!SequenceSamples(sequence, lastSample, s0, e0)) {
      QUMO_LOG_WARNING << "Gait sequence " << g + 1 << " (" << sequence.start << " s to " << sequence.end
                       << " s) holds fewer than two gyroscope samples; no turn is searched in it.";
      continue;
    }
    const arma::vec rate = filtered.subvec(s0, e0);
    arma::vec yawAngle(rate.n_elem);
    yawAngle(0) = 0.0;
    yawAngle.tail(rate.n_elem - 1) = CumTrapz(rate) / kTurnRate;
    AppendSequenceTurns(rate, yawRate.subvec(s0, e0), yawAngle, s0, derived_.turnPeakRate, derived_.turnBoundaryRate,
                        turns);
    root.Child("wFilt").Write(string_format("GS%03d", static_cast<int>(g + 1)), rate);
    root.Child("yawAngle").Write(string_format("GS%03d", static_cast<int>(g + 1)), yawAngle);
  }

  DropRepeatedTurns(turns);
  WriteTurnTable(root.Child("initial"), turns);
  MergeShortTurns(turns, settings_.turnMergeDuration);
  MarkLastingTurns(turns, settings_.turnShortestDuration, settings_.turnLongestDuration, derived_.turnSmallestAngle);
  WriteTurnTable(root.Child("unfiltered"), turns);
  RemoveInvalidTurns(turns);

  for (std::size_t k = 0; k < turns.size(); ++k) {
    FinishTurn(turns[k]);
    root.Write(string_format("T%03dAngularVelocity", static_cast<int>(k + 1)), turns[k].angularVelocity);
  }
  if (root.IsOpen()) {
    WriteTurnTable(root, turns);
    root.Write("meanAngularVelocity", TurnColumn(turns, [](const Turn& t) { return t.meanAngularVelocity; }));
    root.Write("peakAngularVelocity", TurnColumn(turns, [](const Turn& t) { return t.peakAngularVelocity; }));
  }
}

}  // namespace qumo

/*
 * Finds the stretches in which a sensor lay still, estimates its accelerometer and gyroscope
 * offsets there and subtracts them from the whole signals. Each sample is tested on smoothed
 * magnitudes and noise levels, still samples are joined into runs, and the runs are trimmed and
 * selected by length. Medians over each remaining period give one offset row per signal, which is
 * then spread over all samples. Both signals stay unchanged until every period has its offsets, so
 * a refused period leaves them as they were, though the quiet indices may already be partly
 * filled.
 */
#include "transitions/bias_removal.h"

#include <string>
#include <utility>
#include <vector>

#include "foundation/log.h"
#include "foundation/message.h"
#include "foundation/scoped_log.h"
#include "foundation/units.h"
#include "numeric/interval_offsets.h"
#include "numeric/kernel_filter.h"

namespace qumo {
namespace {

constexpr char kFunctionName[] =
    "void qumo::RemoveBiases(arma::mat &acc, arma::mat &gyro, double sampleRate, arma::uvec &iQuietStart, "
    "arma::uvec &iQuietStop)";

constexpr double kEnvelopeCutoff = 5.0;     // Hz
constexpr double kDetailCutoff = 10.0;      // Hz, what is above it is noise
constexpr double kDetailSmoothing = 2.0;    // Hz
constexpr double kStillGravityShare = 0.1;  // envelope within 10 % of gravity
constexpr double kStillRotationRate = 0.5;  // rad/s
// This limit and the next apply to the output of Noise, so a change to its filters shifts the
// scale they are set for.
constexpr double kStillAccelerationNoise = 0.002;
constexpr double kStillRotationNoise = 0.001;
constexpr double kShortestPeriod = 1.0;  // s, a period must last longer

// Smoothed magnitude of the high-frequency part of each axis.
arma::vec Noise(const arma::mat& x, double sampleRate) {
  // Subtracting the low-passed signal leaves what lies above the detail cut-off; that remainder is
  // smoothed before it is squared.
  const arma::mat detail =
      FilterKernel(arma::mat(x - FilterKernel(x, sampleRate, kDetailCutoff)), sampleRate, kDetailSmoothing);
  return arma::sqrt(FilterKernel(arma::vec(arma::sum(arma::square(detail), 1)), sampleRate, kEnvelopeCutoff));
}

using Period = std::pair<arma::uword, arma::uword>;  // first, last

}  // namespace

void RemoveBiases(arma::mat& acc, arma::mat& gyro, double sampleRate, arma::uvec& iQuietStart, arma::uvec& iQuietStop) {
  const ScopedLog log("RemoveBiases()");
  AssertCondition(acc.n_cols == 3 && gyro.n_cols == 3 && acc.n_rows == gyro.n_rows && acc.n_rows >= 1, kFunctionName,
                  INVALID_ARGUMENT);
  const arma::uword n = acc.n_rows;
  // Squared magnitude per sample. The root is taken only after filtering, so the envelopes are
  // roots of a smoothed square.
  const arma::vec ma = arma::sum(arma::square(acc), 1);
  const arma::vec mg = arma::sum(arma::square(gyro), 1);
  QUMO_LOG_DEBUG << " accelerometers.n_rows " << acc.n_rows;
  QUMO_LOG_DEBUG << " accelerometers.n_cols " << acc.n_cols;
  QUMO_LOG_DEBUG << " gyroscopes.n_rows     " << gyro.n_rows;
  QUMO_LOG_DEBUG << " gyroscopes.n_cols     " << gyro.n_cols;
  QUMO_LOG_DEBUG << " mean(ma)                " << arma::mean(ma);
  QUMO_LOG_DEBUG << " mean(mg)                " << arma::mean(mg);

  const arma::vec accelerationEnvelope = arma::sqrt(FilterKernel(ma, sampleRate, kEnvelopeCutoff));
  const arma::vec rotationEnvelope = arma::sqrt(FilterKernel(mg, sampleRate, kEnvelopeCutoff));
  const arma::vec accelerationNoise = Noise(acc, sampleRate);
  const arma::vec rotationNoise = Noise(gyro, sampleRate);
  AssertCondition(rotationEnvelope.n_elem == n && accelerationEnvelope.n_elem == n, kFunctionName, INVALID_OBJECT);

  const double lowest = kRoundedGravity * (1.0 - kStillGravityShare);
  const double highest = kRoundedGravity * (1.0 + kStillGravityShare);
  std::vector<bool> still(n);
  arma::uword nStill = 0;
  for (arma::uword i = 0; i < n; ++i) {
    // All five limits are strict, and one failing signal is enough to make the sample not still.
    still[i] = lowest < accelerationEnvelope(i) && accelerationEnvelope(i) < highest &&
               rotationEnvelope(i) < kStillRotationRate && accelerationNoise(i) < kStillAccelerationNoise &&
               rotationNoise(i) < kStillRotationNoise;
    nStill += still[i] ? 1 : 0;
  }
  QUMO_LOG_DEBUG << " nStill = " << nStill;

  std::vector<Period> runs;
  // A still sample after one that is not opens a run, and each further still sample extends it, so
  // back() has a run to refer to. Samples 0, 1, 1, 0, 1 give the runs (1, 2) and (4, 4).
  for (arma::uword i = 0; i < n; ++i) {
    if (still[i] && (i == 0 || !still[i - 1])) {
      runs.push_back({i, i});
    }
    if (still[i]) {
      runs.back().second = i;
    }
  }
  if (runs.empty()) {
    QUMO_LOG_DEBUG << "Remove biases failed to find any still periods";
  }

  // Move each end inward while the rotation still falls toward the inside,
  // then keep the periods longer than a second.
  std::vector<Period> periods;
  // Works on a copy of each run. The index limits stop the two ends from crossing: rotation of
  // 0.4, 0.3, 0.1, 0.1, 0.2 trims (0, 4) to (2, 3), and runs of one or two samples are not moved.
  for (Period run : runs) {
    AssertCondition(run.first <= run.second && run.second < n, kFunctionName, INVALID_OBJECT);
    while (run.first + 1 < run.second && rotationEnvelope(run.first) > rotationEnvelope(run.first + 1)) {
      ++run.first;
    }
    while (run.second > run.first + 1 && rotationEnvelope(run.second) > rotationEnvelope(run.second - 1)) {
      --run.second;
    }
    AssertCondition(run.first <= run.second && run.second < n, kFunctionName, INVALID_OBJECT);
    // Both ends count. At 128 Hz a period of 128 samples lasts exactly 1 s and is dropped, while
    // 129 samples are kept.
    if (static_cast<double>(run.second - run.first + 1) / sampleRate > kShortestPeriod) {
      periods.push_back(run);
    }
  }
  if (periods.size() < 2) {
    QUMO_LOG_DEBUG << "Failed to find at least two still segments to estimate bias";
  }

  // Sized even when there is no period, so indices from an earlier call do not survive.
  iQuietStart.set_size(periods.size());
  iQuietStop.set_size(periods.size());
  arma::mat accelerationOffsets(periods.size(), 3);
  arma::mat rotationOffsets(periods.size(), 3);
  for (std::size_t k = 0; k < periods.size(); ++k) {
    iQuietStart(k) = periods[k].first;
    iQuietStop(k) = periods[k].second;
    const arma::rowvec m = arma::median(acc.rows(periods[k].first, periods[k].second), 0);
    const double norm = arma::norm(m);
    // A zero median has no direction and would divide by zero. A NaN norm passes this comparison
    // and is caught by the finite check below.
    AssertCondition(norm != 0.0, kFunctionName, INVALID_OBJECT);
    // Gravity along the median: what a still sensor reads whatever its tilt.
    const arma::rowvec g = kRoundedGravity * m / norm;
    if (!g.is_finite()) {
      Raise(
          "qumo::RemoveBiases(arma::mat &acc, arma::mat &gyro, double sampleRate, arma::uvec &iQuietStart, "
          "arma::uvec &iQuietStop)",
          INVALID_FILE,
          "The accelerometer or magnetometer data contained an entry that was not a number, which made analysis "
          "impossible. Note that this code for removing biases is part of the UpperBody file.");
    }
    // Since g is the median rescaled, the offset lies along the median: a length of 1.02 times
    // gravity gives an offset of 0.02 times gravity.
    accelerationOffsets.row(k) = m - g;
    // A still sensor does not turn, so its whole median rotation is offset.
    rotationOffsets.row(k) = arma::median(gyro.rows(periods[k].first, periods[k].second), 0);
  }
  acc -= SpreadIntervalOffsets(periods, accelerationOffsets, n);
  gyro -= SpreadIntervalOffsets(periods, rotationOffsets, n);
}

}  // namespace qumo

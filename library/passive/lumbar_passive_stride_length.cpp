// Stride length of every gait sequence from the lumbar accelerometer alone:
// the vertical displacement between consecutive initial contacts turned into
// a length by the inverted-pendulum model, per contact and per second.
#include <algorithm>
#include <cmath>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/log.h"
#include "foundation/message.h"
#include "foundation/units.h"
#include "hdf/details_group.h"
#include "numeric/iir_filter.h"
#include "numeric/resample.h"
#include "numeric/statistics.h"
#include "passive/lumbar_passive.h"
#include "recording/monitor_set.h"

namespace qumo {

namespace {

constexpr double kStrideLengthRate = 128.0;  // Hz
constexpr int kStrideLengthHampelHalfWindow = 2;
constexpr double kShortestStrideLength = 0.1;  // m
constexpr double kLongestStrideLength = 2.5;   // m
constexpr char kStrideLengthOrigin[] =
    "void qumo::LumbarPassive::EstimateStrideLength(qumo::LumbarPassive::StrideLengthModel m)";

// The first principal direction of the rows of `segment` (N x 3). A failed
// decomposition is a coded failure, never a silent default.
arma::vec FirstPrincipalDirection(const arma::mat& segment) {
  const std::string reason = "Caught an unknown exception while attempting PCA";
  try {
    arma::mat coefficients;
    if (!arma::princomp(coefficients, segment)) {
      throw std::runtime_error("princomp(): decomposition failed");
    }
    return coefficients.col(0);
  } catch (const std::logic_error& error) {
    Raise(kStrideLengthOrigin, STD_LOGIC_EXCEPTION_CAUGHT, reason + ". Here's the message: " + error.what());
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& error) {
    Raise(kStrideLengthOrigin, STD_EXCEPTION_CAUGHT, reason + ". Here's the message: " + error.what());
  } catch (...) {
    Raise(kStrideLengthOrigin, UNKNOWN_EXCEPTION_CAUGHT, reason);
  }
}

// The upward vertical of the sensor over a segment (N x 3): the direction of
// its mean acceleration, which is gravity's on any walk. The bout's first
// principal direction is not: in turns and slow walking the largest dynamic
// variance is horizontal, and the displacement integrated along it is sway,
// not the pendulum's rise. Only a segment without a mean direction (a zero
// or non-finite mean) falls back to the principal direction.
arma::vec VerticalDirection(const arma::mat& segment) {
  const arma::rowvec mean = arma::mean(segment, 0);
  const double norm = arma::norm(mean);
  if (std::isfinite(norm) && norm > 0.0) return (mean / norm).t();
  return FirstPrincipalDirection(segment);
}

// The 128 Hz sample of a contact `offset` seconds after the segment's first
// row, rounded, minus one, clipped into the segment's P samples: a contact
// detected up to two 40 Hz samples past the end reads the last sample.
arma::uword StrideContactIndex(double offset, arma::uword samples) {
  const double index = std::floor(kStrideLengthRate * offset + 0.5) - 1.0;
  if (!(index > 0.0)) return 0;
  return static_cast<arma::uword>(std::min(index, static_cast<double>(samples - 1)));
}

// Per-second lengths of a sequence of `seconds` whole seconds from the
// smoothed per-contact lengths `smoothed` at contact offsets `offsets` (s
// from the sequence's start): second j averages the contacts in
// [j + 0.5, j + 1.5], a second between contacts without one the contacts
// just before and after it; every other second takes the nearest second so
// found (NaN when there is none).
arma::vec StrideLengthPerSecond(const arma::vec& offsets, const arma::vec& smoothed, arma::uword seconds) {
  arma::vec perSecond(seconds);
  perSecond.fill(arma::datum::nan);
  if (seconds == 0) return perSecond;
  const double lastSecond = static_cast<double>(seconds - 1);
  const double first = std::round(offsets(0)) - 1.0;
  const double last = std::round(offsets(offsets.n_elem - 1)) - 1.0;
  const double j0 = std::max(first, 0.0);
  const double j1 = (last >= 0.0 && last <= lastSecond) ? last : lastSecond;
  std::vector<bool> filled(seconds, false);
  for (double j = j0; j <= j1; j += 1.0) {
    const arma::uword second = static_cast<arma::uword>(j);
    const arma::uvec inside = arma::find(offsets >= j + 0.5 && offsets <= j + 1.5);
    if (!inside.is_empty()) {
      perSecond(second) = arma::mean(smoothed.elem(inside));
      filled[second] = true;
      continue;
    }
    const arma::uvec before = arma::find(offsets < j + 0.5);
    const arma::uvec after = arma::find(offsets > j + 1.5);
    if (!before.is_empty() && !after.is_empty()) {
      perSecond(second) = 0.5 * (smoothed(before.back()) + smoothed(after.front()));
      filled[second] = true;
    }
  }
  // The nearest filled second, the earlier one on a tie.
  arma::vec edged = perSecond;
  for (arma::uword j = 0; j < seconds; ++j) {
    if (filled[j]) continue;
    for (arma::uword distance = 1; distance < seconds; ++distance) {
      if (j >= distance && filled[j - distance]) {
        edged(j) = perSecond(j - distance);
        break;
      }
      if (j + distance < seconds && filled[j + distance]) {
        edged(j) = perSecond(j + distance);
        break;
      }
    }
  }
  return edged;
}

void LimitStrideLengths(arma::vec& lengths) {
  for (double& value : lengths) {
    if (value < kShortestStrideLength) value = kShortestStrideLength;
    if (value > kLongestStrideLength) value = kLongestStrideLength;
  }
}

}  // namespace

const LumbarPassive::TransferFunction& LumbarPassive::StrideAccelerationHighpass() {
  static const TransferFunction filter{
      {0.9936069396275561, -3.9744277585102243, 5.961641637765337, -3.9744277585102243, 0.9936069396275561},
      {1.0, -3.9871728543373277, 5.961600766832859, -3.9616826623946735, 0.9872547504760381}};
  return filter;
}

const LumbarPassive::TransferFunction& LumbarPassive::StrideVelocityHighpass() {
  static const TransferFunction filter{
      {0.9378705880589461, -3.7514823522357843, 5.627223528353676, -3.7514823522357843, 0.9378705880589461},
      {1.0, -3.871734724289116, 5.623366189367803, -3.6312272553400704, 0.8796012399461498}};
  return filter;
}

void LumbarPassive::EstimateStrideLength(StrideLengthModel m) {
  const double k = GetStrideLengthK(m);
  const TransferFunction& accelerationHighpass = StrideAccelerationHighpass();
  const TransferFunction& velocityHighpass = StrideVelocityHighpass();
  const arma::mat acceleration = ResamplePolyphase(LumbarAcceleration(), static_cast<int>(kStrideLengthRate),
                                                   static_cast<int>(monitorSet.sampleRate));
  const long rows = static_cast<long>(acceleration.n_rows);
  const DetailsGroup stage(detailsFile, detailsPrefix + "/SL");
  const double length = sensorHeight;

  for (std::size_t p = 0; p < gaitSequences.size(); ++p) {
    GaitSequence& sequence = gaitSequences[p];
    const DetailsGroup group = stage.Child(string_format("GS%03d", static_cast<int>(p + 1)));
    const long first = std::max(static_cast<long>(std::floor(kStrideLengthRate * sequence.start)) - 1, 0L);
    const long last = std::min(static_cast<long>(std::floor(kStrideLengthRate * sequence.end)) - 1, rows - 1);
    if (last < first) {
      QUMO_LOG_WARNING << "Gait sequence " << p + 1 << " (" << sequence.start << " s to " << sequence.end
                       << " s) has no accelerometer sample; its stride lengths are left as they were.";
      continue;
    }
    const arma::mat segment = acceleration.rows(static_cast<arma::uword>(first), static_cast<arma::uword>(last));
    const arma::uword samples = segment.n_rows;

    arma::vec vAcc = segment * VerticalDirection(segment) * (kShortGravity / kRoundedGravity);
    if (arma::mean(vAcc) < 0.0) vAcc = -vAcc;
    group.Write("vAcc", vAcc);
    // The high-pass starts in the steady state of the sequence's gravity
    // level, which it removes: from a zero state the 9.8 m/s2 step at the
    // first sample rings for seconds, and the displacement integrated from
    // it rises 10 to 11 cm over the first step of a real bout (3 to 4 cm
    // once walking), and the first strides of a real bout came out at 1.7
    // to 1.8 m. Starting from the level's steady state is the same as filtering
    // the level-free signal from rest, as the high-pass passes no constant.
    arma::vec state(4, arma::fill::zeros);
    const arma::vec vAccHp = filt(accelerationHighpass.b, accelerationHighpass.a, vAcc - arma::mean(vAcc), state);
    group.Write("vAccHp", vAccHp);

    const arma::uword n = sequence.initialContacts.n_elem;
    if (n < 2) continue;
    const arma::vec tHS = sequence.initialContacts - sequence.start;
    group.Write("tHS", tHS);
    arma::uvec iHS(n);
    for (arma::uword c = 0; c < n; ++c) iHS(c) = StrideContactIndex(tHS(c), samples);

    const arma::vec vSpeed = -arma::cumsum(vAccHp) / kStrideLengthRate;
    group.Write("vSpeed", vSpeed);
    state.zeros(4);
    const arma::vec vSpeedHp = filt(velocityHighpass.b, velocityHighpass.a, vSpeed, state);
    group.Write("vSpeedHp", vSpeedHp);
    const arma::vec vDisplacement = arma::cumsum(vSpeedHp) / kStrideLengthRate;
    group.Write("vDisplacement", vDisplacement);
    group.Write("iHS", iHS);

    arma::vec lengths(n);
    for (arma::uword c = 0; c + 1 < n; ++c) {
      const arma::vec excursion = vDisplacement.subvec(iHS(c), iHS(c + 1));
      const double h = excursion.max() - excursion.min();
      lengths(c) = k * std::sqrt(std::abs(2.0 * length * h - h * h));
    }
    lengths(n - 1) = lengths(n - 2);
    group.Write("strideLengths", lengths);
    const arma::vec smoothed = Hampel(lengths, kStrideLengthHampelHalfWindow);

    const double duration = std::floor(sequence.end - sequence.start);
    const arma::uword seconds = duration > 0.0 ? static_cast<arma::uword>(duration) : 0;
    arma::vec perSecond = StrideLengthPerSecond(tHS, smoothed, seconds);
    if (!perSecond.is_empty()) perSecond = Hampel(perSecond, kStrideLengthHampelHalfWindow);
    LimitStrideLengths(lengths);
    LimitStrideLengths(perSecond);
    group.Write("strideLengthSec", perSecond);
    sequence.strideLengths = lengths;
    sequence.strideLengthPerSecond = perSecond;
  }
  strideLengthEstimated = true;
}

}  // namespace qumo

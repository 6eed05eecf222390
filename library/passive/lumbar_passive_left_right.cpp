// Left and right steps: each initial contact labelled by the sign of a
// band-passed trunk rotation rate at its instant.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "foundation/log.h"
#include "foundation/message.h"
#include "hdf/details_group.h"
#include "numeric/iir_filter.h"
#include "numeric/resample.h"
#include "passive/lumbar_passive.h"
#include "recording/monitor_set.h"

namespace qumo {

namespace {

// Resamples the gyroscope once for the whole recording, then cuts out each gait sequence, filters
// it and reads the result at every initial contact. Sequence bounds and contacts are seconds on
// the recording's time axis, so both must be in place before ClassifyLR runs. Labels go into each
// sequence's leftRight, one per contact, or none when the sequence is too short to filter.
constexpr double kLeftRightRate = 128.0;  // Hz
// Odd reflection at each end: 6 samples per section and 3 more.
constexpr int kLeftRightPad = 6 * 4 + 3;

}  // namespace

const arma::mat& LumbarPassive::LeftRightSections() {
  // Each row is one second-order section: three numerator, then three denominator coefficients.
  // The 1, -2, 1 numerators have a double zero at zero frequency, so a constant gyroscope offset
  // cannot sway the sign.
  static const arma::mat sections = {
      {1.6715446089233583e-06, 3.3430892178467166e-06, 1.6715446089233583e-06, 1.0, -1.907207284061695,
       0.912023226337549},
      {1.0, 2.0, 1.0, 1.0, -1.9476135642046601, 0.9564845722331148},
      {1.0, -2.0, 1.0, 1.0, -1.9557785499197677, 0.9569064502789281},
      {1.0, -2.0, 1.0, 1.0, -1.9876055048513104, 0.9882415364212197},
  };
  return sections;
}

void LumbarPassive::ClassifyLR(LRClassifierAxis axis) {
  const std::string origin = "void qumo::LumbarPassive::ClassifyLR(LRClassifierAxis axis)";
  AssertCondition(axis == GyroscopeX || axis == GyroscopeZ || axis == GyroscopeXZ, origin, outputFile, detailsFile,
                  INVALID_ARGUMENT, "");
  const DetailsGroup group(detailsFile, detailsPrefix + "/ClassifyLR");
  const arma::mat rates =
      ResamplePolyphase(LumbarGyroscope(), static_cast<int>(kLeftRightRate), static_cast<int>(monitorSet.sampleRate));
  const long rows = static_cast<long>(rates.n_rows);

  for (std::size_t p = 0; p < gaitSequences.size(); ++p) {
    GaitSequence& sequence = gaitSequences[p];
    // Adding 0.5 before floor rounds to the nearest sample: 2.504 s gives 320.512 and so 321. Both
    // bounds are inclusive and clamped to the resampled rows.
    const long first =
        std::max(static_cast<long>(static_cast<std::int32_t>(std::floor(kLeftRightRate * sequence.start + 0.5))), 0L);
    const long last = std::min(
        static_cast<long>(static_cast<std::int32_t>(std::floor(kLeftRightRate * sequence.end + 0.5))), rows - 1);
    // PadArray's odd reflection needs more samples than the pad, so at least 28, about 0.22 s.
    if (last - first + 1 <= kLeftRightPad) {
      QUMO_LOG_WARNING << "Gait sequence " << p + 1 << " (" << sequence.start << " s to " << sequence.end
                       << " s) holds " << std::max(last - first + 1, 0L)
                       << " gyroscope samples, too few to label its steps.";
      // Clears labels left from an earlier run, which would otherwise seem to belong to these
      // contacts.
      sequence.leftRight.reset();
      continue;
    }
    const arma::span span(static_cast<arma::uword>(first), static_cast<arma::uword>(last));
    arma::vec signal;
    if (axis == GyroscopeX) {
      signal = -rates(span, 0);
    } else if (axis == GyroscopeZ) {
      signal = -rates(span, 2);
    } else {
      // The rates are negated before a linear filter, so label 1 marks a negative filtered rate,
      // here of the two axes' sum.
      signal = -rates(span, 0) - rates(span, 2);
    }
    const arma::uword samples = signal.n_elem;
    const arma::vec filtered = sosfiltfilt(LeftRightSections(), PadArray(signal, kLeftRightPad, 1));
    // Drops the padding so that index 0 is again the sample at `first`.
    const arma::vec smoothed = filtered.subvec(kLeftRightPad, kLeftRightPad + samples - 1);
    group.Write(string_format("gyroSmoothed%03d", static_cast<int>(p + 1)), smoothed);

    // A contact outside the segment (up to two 40 Hz samples past its end)
    // takes the nearest sample.
    arma::uvec indices(sequence.initialContacts.n_elem);
    for (arma::uword k = 0; k < indices.n_elem; ++k) {
      // The 0.5 turns the later truncation into rounding. With first = 1280, a contact at 10.26 s
      // gives 33.78 and so index 33.
      const double position = kLeftRightRate * sequence.initialContacts(k) - static_cast<double>(first) + 0.5;
      // A NaN or infinite contact takes index 0, since converting such a value to an integer is
      // undefined.
      const double clipped = std::isfinite(position) && position > 0.0 ? position : 0.0;
      indices(k) = std::min(static_cast<arma::uword>(std::min(clipped, static_cast<double>(samples))), samples - 1);
    }
    group.Write(string_format("iIC%03d", static_cast<int>(p + 1)), indices);
    sequence.leftRight.set_size(indices.n_elem);
    for (arma::uword k = 0; k < indices.n_elem; ++k) {
      const double value = smoothed(indices(k));
      // A value of exactly zero is labelled 0, while NaN is labelled 1.
      sequence.leftRight(k) = (value > 0.0 || std::isnan(value)) ? 1 : 0;
    }
  }
  leftRightClassified = true;
}

}  // namespace qumo

// Initial contacts inside each gait sequence: the vertical acceleration at
// 40 Hz, drift removed and low-passed, integrated to a velocity, and the
// negative extrema of its Mexican-hat wavelet transform.
#include <algorithm>
#include <cmath>
#include <string>

#include "foundation/log.h"
#include "foundation/units.h"
#include "hdf/details_group.h"
#include "numeric/iir_filter.h"
#include "numeric/peaks.h"
#include "numeric/resample.h"
#include "numeric/wavelet.h"
#include "passive/lumbar_passive.h"
#include "recording/monitor_set.h"

namespace qumo {

namespace {

constexpr double kContactRate = 40.0;  // Hz
constexpr double kContactWaveletScale = 9.0;
constexpr int kPadFilterLengths = 10;  // padding at each end, in low-pass lengths

// The sample of a sequence boundary: round(rate x seconds) - 1, halves away
// from zero, as 32-bit integers.
long BoundarySample(double rate, double seconds) {
  return static_cast<long>(static_cast<std::int32_t>(std::round(rate * seconds))) - 1;
}

}  // namespace

void LumbarPassive::DetectInitialContacts() {
  CheckSensorPolarity();
  const DetailsGroup group(detailsFile, detailsPrefix + "/ICDA");
  const arma::subview<double> acceleration = LumbarAcceleration();
  const long samples = static_cast<long>(acceleration.n_rows);
  const double fs = monitorSet.sampleRate;
  const int padLength = kPadFilterLengths * static_cast<int>(filterCoefs().n_elem);
  const arma::mat wavelet = Gauss2Wavelet();

  for (std::size_t p = 0; p < gaitSequences.size(); ++p) {
    GaitSequence& sequence = gaitSequences[p];
    const DetailsGroup bout = group.Child(string_format("GS%03d", static_cast<int>(p + 1)));
    const long first = std::max(BoundarySample(fs, sequence.start), 0L);
    const long last = std::min(BoundarySample(fs, sequence.end), samples - 1);
    if (last < first) {
      QUMO_LOG_WARNING << "Gait sequence " << p + 1 << " (" << sequence.start << " s to " << sequence.end
                       << " s) has no sample in the recording: no initial contact.";
      sequence.initialContacts.reset();
      continue;
    }
    const arma::vec segment =
        acceleration.col(0).rows(static_cast<arma::uword>(first), static_cast<arma::uword>(last)) / -kRoundedGravity;
    bout.Write("accSeg", segment);
    const arma::vec resampled = ResampleLinear(segment, fs, kContactRate);
    const arma::uword n = resampled.n_elem;
    const arma::vec padded = PadArray(resampled, padLength, 0);
    const arma::vec filtered = filtfilt(filterCoefs(), arma::vec{1.0}, RemoveDrift40Hz(padded));
    // One sample of the leading pad stays in front: f[k] belongs to r[k - 1].
    const arma::uword pad = static_cast<arma::uword>(padLength);
    const arma::vec f = filtered.subvec(pad - 1, pad - 1 + n);
    bout.Write("accVfiltRmzp", f);
    arma::vec velocity(n + 1);
    velocity(0) = 0.0;
    for (arma::uword k = 1; k <= n; ++k) velocity(k) = velocity(k - 1) + (f(k - 1) + f(k)) / (2.0 * kContactRate);
    bout.Write("accVLPInt", velocity);
    arma::vec coefficients = cwt(velocity, wavelet.col(0), wavelet.col(1), kContactWaveletScale);
    coefficients -= arma::mean(coefficients);
    bout.Write("accVLPIntCwt", coefficients);

    arma::uvec minima, maxima;
    DetectExtrema(coefficients, 0.0, minima, maxima);
    const arma::uvec extrema = arma::sort(arma::join_cols(minima, maxima));
    if (extrema.n_elem < 3) {
      QUMO_LOG_WARNING << "Gait sequence " << p + 1 << " (" << sequence.start << " s to " << sequence.end
                       << " s) is too short for initial contacts: " << extrema.n_elem << " extrema.";
      sequence.initialContacts.reset();
      continue;
    }
    // The first and last extrema are cut by the ends of the sequence.
    std::vector<double> contacts;
    for (arma::uword i = 1; i + 1 < extrema.n_elem; ++i) {
      const arma::uword e = extrema(i);
      if (coefficients(e) < 0.0) contacts.push_back(static_cast<double>(e + 1) / kContactRate + sequence.start);
    }
    sequence.initialContacts = arma::vec(contacts);
    bout.Write("tInitialContacts", sequence.initialContacts);
  }
  initialContactsDetected = true;
}

}  // namespace qumo

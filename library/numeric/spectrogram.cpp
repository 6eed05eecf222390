/*
 * Cuts a signal into equally long, evenly spaced segments, tapers each one and passes it to
 * PSDBlackmanTukey, either for the whole record at once or one segment on demand. Both classes use
 * the same helpers for segment length, hop, taper and centre time, and both ask PlanBlackmanTukey
 * how many rows to expect. The whole-record path validates, plans, loops and only then replaces
 * its stored results. CompactSpectrogram's methods share a plan guarded by the configured flag:
 * setters clear it, and the getters and CalculateDensity call Configure when it is clear.
 */
#include "numeric/spectrogram.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>

#include "foundation/armadillo_errors.h"
#include "foundation/log.h"
#include "foundation/message.h"
#include "foundation/scoped_log.h"

namespace qumo {
namespace {

const char* const kTooShort =
    "The algorithm for performing this type of spectral analysis requires a longer recording duration.";

// Segment length in samples: duration * rate rounded half away from zero, at
// least 2. Kept in double so that absurd durations cannot overflow.
double SegmentLength(double duration, double rate) { return std::max(2.0, std::round(duration * rate)); }

// ceil(rate / estimateRate), or 1 when that is below 1, not a number or
// beyond the 32-bit range (an estimate rate of 0 means every sample).
int Hop(double rate, double estimateRate) {
  // The ceiling keeps the achieved rate from exceeding a positive requested one: 128 Hz at 50
  // estimates per second gives 2.56, so a hop of 3 and 42.7 per second. A rate of 0 divides to
  // infinity and falls into the branch for 1.
  const double quotient = std::ceil(rate / estimateRate);
  return quotient >= 1.0 && quotient <= static_cast<double>(INT_MAX) ? static_cast<int>(quotient) : 1;
}

// The exact Blackman window scaled so that the mean of its squares is 1: the
// taper then keeps the power of a segment on average.
arma::vec Taper(arma::uword length) {
  arma::vec w = BlackmanWindow(static_cast<int>(length));
  // Afterwards the squares sum to the length. The divisor cannot be 0, because the window stays
  // above 0 even at its ends.
  w *= std::sqrt(static_cast<double>(length) / arma::accu(arma::square(w)));
  return w;
}

// Centre of a segment starting at `start`: (S - 1)/2 rounded half away from
// zero, which is S/2 in integer division.
double CentreTime(long long start, arma::uword length, double rate) {
  // An odd length of 5 gives offset 2, the exact middle; an even length of 4 gives 2 rather than
  // 1.5, so the time is half a sample late.
  return static_cast<double>(start + static_cast<long long>(length / 2)) / rate;
}

// The argument checks both forms of Spectrogram::Estimate share; `formOk` and
// `formText` are the one check that differs, made third.
void CheckArguments(const std::string& origination, const arma::vec& signal, bool formOk, const char* formText,
                    int nFrequencies, double sampleRate, double segmentDuration, double autocorrelationDuration) {
  AssertCondition(!signal.is_empty(), origination, INVALID_ARGUMENT, "Input signal is empty.");
  // Also refuses a one-sample signal, whose variance Armadillo returns as 0.
  AssertCondition(arma::var(signal) != 0.0, origination, INVALID_ARGUMENT, "Input signal is constant.");
  AssertCondition(formOk, origination, INVALID_ARGUMENT, formText);
  AssertCondition(nFrequencies >= 3, origination, INVALID_ARGUMENT, "Number of frequencies specified was less than 3.");
  // Written as "not greater than 0" so that NaN is refused as well.
  AssertCondition(sampleRate > 0.0, origination, INVALID_ARGUMENT, "Specified sample rate was not positive.");
  AssertCondition(segmentDuration > 0.0, origination, INVALID_ARGUMENT, "Segment duration was not positive.");
  AssertCondition(autocorrelationDuration > 0.0, origination, INVALID_ARGUMENT,
                  "Autocorrelation duration was not positive.");
}

}  // namespace

long long SpectrogramSegmentCount(arma::uword nSamples, double sampleRate, double segmentDuration,
                                  double estimateRate) {
  const double n = static_cast<double>(nSamples);
  // The negated comparisons make a NaN rate or duration count as no segments.
  if (!(sampleRate > 0.0) || !(segmentDuration > 0.0) || segmentDuration > n / sampleRate) {
    return 0;
  }
  const double slack = n - SegmentLength(segmentDuration, sampleRate);
  // The clamp matters when the two-sample minimum exceeds the signal: one sample at 1 Hz with a 1
  // s segment has slack -1. In the ordinary case, 1000 samples, a segment of 200 and a hop of 25
  // give 800 / 25 = 32.
  return std::max(0LL, static_cast<long long>(std::floor(slack / Hop(sampleRate, estimateRate))));
}

Spectrogram::Spectrogram() : actualEstimateRate(arma::datum::nan) {}

Spectrogram::Spectrogram(const arma::vec& signal, double signalSampleRate, double segmentDuration,
                         double autocorrelationDuration, int nTimes, int nFrequencies)
    : actualEstimateRate(arma::datum::nan) {
  // nTimes is an int, so this picks the overload that takes a segment count; a double in that
  // position would be read as an estimate rate.
  Estimate(signal, signalSampleRate, segmentDuration, autocorrelationDuration, nTimes, nFrequencies);
}

const arma::mat& Spectrogram::Estimate(const arma::vec& signal, double signalSampleRate, double segmentDuration,
                                       double autocorrelationDuration, double estimateRate, int nFrequencies) {
  static const std::string kFunctionName =
      "qumo::Spectrogram::Estimate(const arma::vec & signal, double signalSampleRate, double segmentDuration, "
      "double autocorrelationDuration, double estimateRate, int nFrequencies)";
  const ScopedLog log(kFunctionName);
  // A NaN estimate rate passes this check and ends up as a hop of one sample.
  CheckArguments(kFunctionName, signal, !(estimateRate < 0.0), "Estimate rate was negative.", nFrequencies,
                 signalSampleRate, segmentDuration, autocorrelationDuration);
  const long long n = static_cast<long long>(signal.n_elem);
  AssertCondition(!(segmentDuration > static_cast<double>(n) / signalSampleRate), kFunctionName,
                  INSUFFICIENT_RECORDING_DURATION, kTooShort);

  // At most n after the duration check.
  const arma::uword segmentLength = static_cast<arma::uword>(SegmentLength(segmentDuration, signalSampleRate));
  const int hopSamples = Hop(signalSampleRate, estimateRate);
  actualEstimateRate = signalSampleRate / hopSamples;

  // Must come before the taper: a constant offset multiplied by the window becomes a window-shaped
  // hump, which the estimator's own mean removal for each segment would not cancel.
  const arma::vec x = signal - arma::mean(signal);
  const arma::vec taper = Taper(segmentLength);
  // Planned ahead so that the matrix can be sized before the first estimate. Feeding the planned
  // row count back to the estimator reproduces the same transform size: a request for 500 needs
  // 998 points, giving 1024 and 513 rows, and 513 gives 1024 again.
  const BlackmanTukeyPlan plan =
      PlanBlackmanTukey(segmentLength, signalSampleRate, autocorrelationDuration, nFrequencies);
  const arma::uword nRows = static_cast<arma::uword>(plan.nFrequencies);

  // One hop fewer than would fit, the slack shared by both ends.
  const long long slack = n - static_cast<long long>(segmentLength);
  const long long nSegments = static_cast<long long>(std::floor(static_cast<double>(slack) / hopSamples));
  // Fails when the slack is shorter than one hop. It also guarantees that the loop runs, so the
  // estimator has frequencies to copy afterwards.
  AssertCondition(nSegments > 0, kFunctionName, INVALID_OBJECT);
  // With 1000 samples, a segment of 200 and a hop of 25, slack is 800 and there are 32 segments.
  // The starts span 775, leaving 25 samples: 12 go before the first segment and 13 after the last.
  const long long firstStart = (slack - static_cast<long long>(hopSamples) * (nSegments - 1)) / 2;

  arma::mat newDensity(nRows, static_cast<arma::uword>(nSegments));
  arma::vec newTimes(static_cast<arma::uword>(nSegments));
  // One estimator serves the whole loop, so its lag window and transforms are built for the first
  // segment and reused for the rest, which have the same length.
  PSDBlackmanTukey estimator;
  for (long long k = 0; k < nSegments; ++k) {
    const long long start = firstStart + k * hopSamples;
    const arma::uword first = static_cast<arma::uword>(start);
    newDensity.col(static_cast<arma::uword>(k)) =
        estimator.Estimate(x.subvec(first, first + segmentLength - 1) % taper, signalSampleRate,
                           autocorrelationDuration, static_cast<int>(nRows));
    newTimes[static_cast<arma::uword>(k)] = CentreTime(start, segmentLength, signalSampleRate);
  }
  AssertCondition(nRows == estimator.frequencies.n_elem, kFunctionName, INVALID_OBJECT);
  // The stored frequencies, times and density change only from here on, so an exception in a check
  // or in the loop leaves the previous three in place.
  frequencies = estimator.frequencies;
  times = std::move(newTimes);
  density = std::move(newDensity);
  return density;
}

const arma::mat& Spectrogram::Estimate(const arma::vec& signal, double signalSampleRate, double segmentDuration,
                                       double autocorrelationDuration, int nTimes, int nFrequencies) {
  static const std::string kFunctionName =
      "qumo::Spectrogram::Estimate(const arma::vec & signal, double signalSampleRate, double segmentDuration, "
      "double autocorrelationDuration, int nTimes, int nFrequencies)";
  QUMO_LOG_INFO << "Entering " << kFunctionName;
  // Runs here as well as in the delegate, so that errors name this overload, and so that nTimes is
  // known to be non-zero before the division below.
  CheckArguments(kFunctionName, signal, nTimes >= 3, "Number of times specified was less than 3.", nFrequencies,
                 signalSampleRate, segmentDuration, autocorrelationDuration);
  const double slack = static_cast<double>(signal.n_elem) - SegmentLength(segmentDuration, signalSampleRate);
  // A slack of 800 and 25 times give a hop of 32. If the slack is smaller than the count, the hop
  // stays at 1 and fewer segments result. A signal shorter than one segment also gets 1 here and
  // is refused by the delegate.
  const double hopSamples = std::max(1.0, std::round(slack / nTimes));
  QUMO_LOG_INFO << "Leaving  " << kFunctionName;
  // The fifth argument is a double, which selects the estimate-rate overload instead of calling
  // this one again.
  return Estimate(signal, signalSampleRate, segmentDuration, autocorrelationDuration, signalSampleRate / hopSamples,
                  nFrequencies);
}

// The initial signal length is 0, which Configure refuses against the default 5 s segment. Set a
// length, or pass a signal to CalculateDensity, before asking for times or frequencies.
CompactSpectrogram::CompactSpectrogram() = default;

template <typename T>
void CompactSpectrogram::StorePositive(T value, T& setting, const char* origination, const char* text) {
  // "Not greater than 0" also refuses NaN.
  AssertCondition(value > 0, origination, INVALID_ARGUMENT, text);
  setting = value;
  // Only marks the plan, so several setters in a row cost a single rebuild at the next use.
  configured = false;
}

void CompactSpectrogram::SetSignalNoSamples(int nSamplesNew) {
  StorePositive(nSamplesNew, signalNoSamples, "qumo::CompactSpectrogram::SetSignalNoSamples(int nSamplesNew)",
                "Specified number of signal samples was not positive.");
}

void CompactSpectrogram::SetSampleRate(double sampleRateNew) {
  StorePositive(sampleRateNew, sampleRate, "qumo::CompactSpectrogram::SetSampleRate(double sampleRateNew)",
                "Specified sample rate was not positive.");
}

void CompactSpectrogram::SetAutocorrelationDuration(double autocorrelationDurationNew) {
  StorePositive(autocorrelationDurationNew, autocorrelationDuration,
                "qumo::CompactSpectrogram::SetAutocorrelationDuration(double autocorrelationDurationNew)",
                "Specified autocorrelation duration was not positive.");
}

void CompactSpectrogram::SetEstimateRateRequested(double estimateRateRequestedNew) {
  StorePositive(estimateRateRequestedNew, estimateRateRequested,
                "qumo::CompactSpectrogram::SetEstimateRateRequested(double estimateRateRequestedNew)",
                "Specified estimate rate requested was not positive.");
}

void CompactSpectrogram::SetSegmentDurationRequested(double segmentDurationRequestedNew) {
  // The origination keeps the historical spelling that log readers search for.
  StorePositive(segmentDurationRequestedNew, segmentDurationRequested,
                "qumo::CompactSpectrogram::SetSegementDurationRequested(double segmentDurationRequestedNew)",
                "Specified segment duration requested was not positive.");
}

void CompactSpectrogram::SetNoFrequenciesRequested(int nFrequenciesRequestedNew) {
  StorePositive(nFrequenciesRequestedNew, nFrequenciesRequested,
                "qumo::CompactSpectrogram::SetNoFrequenciesRequested(int nFrequenciesRequestedNew)",
                "Number of frequencies requested was not positive.");
}

void CompactSpectrogram::Configure() {
  const double count = static_cast<double>(static_cast<unsigned>(signalNoSamples));
  AssertCondition(!(segmentDurationRequested > count / sampleRate), "qumo::CompactSpectrogram::Configure()",
                  INSUFFICIENT_RECORDING_DURATION, kTooShort);
  // At most the sample count after the duration check (or 2 for one sample).
  const arma::uword segmentLength = static_cast<arma::uword>(SegmentLength(segmentDurationRequested, sampleRate));
  hop = Hop(sampleRate, estimateRateRequested);
  // With a hop of one sample this is every whole segment.
  const long long numerator = static_cast<long long>(signalNoSamples) + 1 - static_cast<long long>(segmentLength);
  // At 128 Hz with the default settings, 1280 samples give segments of 640 and a hop of 128, so
  // floor(641 / 128) = 5. With a hop of 1 the count is 641, one more than Spectrogram would cut.
  const long long nSegments =
      static_cast<long long>(std::floor(static_cast<double>(static_cast<unsigned>(numerator)) / hop));
  // In the same example 640 - 128 * 4 leaves 128 samples, so the offset is 64 and the centres run
  // from 3 s to 7 s.
  offset = static_cast<int>(
      std::floor(static_cast<double>(static_cast<long long>(signalNoSamples) - static_cast<long long>(segmentLength) -
                                     static_cast<long long>(hop) * (nSegments - 1)) /
                 2.0));
  // The window also records the segment length: CalculateDensity reads it back from the element
  // count.
  window = Taper(segmentLength);
  const BlackmanTukeyPlan plan =
      PlanBlackmanTukey(segmentLength, sampleRate, autocorrelationDuration, nFrequenciesRequested);
  // Kept apart from the requested number, so that a later rebuild starts from the request and not
  // from an earlier rounded-up result.
  nFrequencies = static_cast<int>(plan.nFrequencies);
  frequencies = arma::regspace<arma::vec>(0.0, static_cast<double>(plan.nFrequencies - 1)) *
                (sampleRate / static_cast<double>(plan.fftSize));
  times.set_size(static_cast<arma::uword>(nSegments));
  for (long long k = 0; k < nSegments; ++k) {
    times[static_cast<arma::uword>(k)] =
        CentreTime(static_cast<long long>(hop) * k + offset, segmentLength, sampleRate);
  }
  // Set last, so a plan marked for rebuilding stays marked if a step above throws.
  configured = true;
}

arma::vec CompactSpectrogram::GetFrequencies() {
  if (!configured) Configure();
  return frequencies;
}

arma::vec CompactSpectrogram::GetTimes() {
  if (!configured) Configure();
  return times;
}

arma::vec CompactSpectrogram::CalculateDensity(const arma::vec& signal, int segmentIndex) {
  if (signal.n_rows != static_cast<arma::uword>(signalNoSamples)) {
    signalNoSamples = static_cast<int>(signal.n_rows);
    // Needed in case Configure throws: the new length is already stored, so a second call with the
    // same signal would otherwise skip planning and use the old segments.
    configured = false;
    Configure();
  } else if (!configured) {
    Configure();
  }
  const long long start = static_cast<long long>(segmentIndex) * hop + offset;
  const long long length = static_cast<long long>(window.n_elem);
  // This also serves as the index check. Fewer than hop samples remain before the first segment
  // and after the last, so index -1 or the segment count always lands outside the signal. It must
  // precede the unsigned conversion, where a negative start would wrap.
  if (start < 0 || start + length > static_cast<long long>(signal.n_rows)) {
    armadillo_errors::SubvecOutOfBounds();
  }
  const arma::uword first = static_cast<arma::uword>(start);
  // Returned by value, so the result outlives the next call, which overwrites the estimator's own
  // density.
  return estimator.Estimate(signal.subvec(first, first + window.n_elem - 1) % window, sampleRate,
                            autocorrelationDuration, nFrequencies);
}

}  // namespace qumo

/*
 * Checks the two ways of computing a spectrogram and the function that predicts the segment count.
 * Spectrogram does everything in one Estimate call and leaves density, times, frequencies and the
 * rate actually used in public members. CompactSpectrogram is set up through setters, makes its
 * plan when Configure or a getter needs it, and computes one segment's density at a time. The
 * expected counts follow from the segment length and hop in samples, and the two classes count
 * differently: Spectrogram drops the final segment that CompactSpectrogram can include. Refusals
 * are compared by code, text and origination.
 */
#include "numeric/spectrogram.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>

#include "support/expect_near.h"
#include "support/log_capture.h"
#include "support/reference_matrices.h"
#include "support/thrown_message.h"

namespace qumo {
namespace {

using qumo::testing::ExpectNear;
using qumo::testing::kNaN;
using qumo::testing::ThrownMessage;

// These two are std::string objects so that the trace test can append them to a prefix and the
// case table can hold pointers to them. The overloads differ only in the type of the fifth
// argument: 10.0 selects the estimate-rate form and 40 the number-of-times form, so dropping a
// decimal point in a test calls the other function.
const std::string kRateForm =
    "qumo::Spectrogram::Estimate(const arma::vec & signal, double signalSampleRate, double segmentDuration, "
    "double autocorrelationDuration, double estimateRate, int nFrequencies)";
const std::string kTimesForm =
    "qumo::Spectrogram::Estimate(const arma::vec & signal, double signalSampleRate, double segmentDuration, "
    "double autocorrelationDuration, int nTimes, int nFrequencies)";
const char* const kTooShort =
    "The algorithm for performing this type of spectral analysis requires a longer recording duration.";

// A repeatable signal sampled at 100 Hz; % is the element-wise product in Armadillo. The phase 2
// pi (5 + 2t) t gives a momentary frequency of 5 + 4t Hz, which runs from 5 to about 45 Hz over
// 1000 samples, below the 50 Hz limit.
arma::vec Chirp(arma::uword n) {
  const arma::vec t = arma::regspace(0.0, static_cast<double>(n) - 1.0) / 100.0;
  return arma::sin(2.0 * 3.14159265358979 * (5.0 + 2.0 * t) % t) + 0.1 * arma::cos(7.0 * t);
}

TEST(SpectrogramTest, SegmentPlanAtTenEstimatesPerSecond) {
  const qumo::testing::ReferenceMatrices reference("numeric/reference/spectrogram_reference.txt");
  const arma::vec signal = reference["signal"];
  ASSERT_EQ(signal.n_elem, 1000u);
  Spectrogram spectrogram;
  EXPECT_TRUE(std::isnan(spectrogram.actualEstimateRate));
  const arma::mat& density = spectrogram.Estimate(signal, 100.0, 2.0, 0.5, 10.0, 129);
  // The returned reference is the member itself, so a later Estimate on the same object may change
  // what it shows. Code that needs the old values must copy them.
  EXPECT_EQ(&density, &spectrogram.density);
  EXPECT_EQ(spectrogram.actualEstimateRate, 10.0);
  ASSERT_EQ(density.n_rows, 129u);
  // A 2 s segment is 200 samples and the hop is 100 / 10 = 10, so (1000 - 200) / 10 gives 80
  // columns. Each time is the middle of the segment plus half a hop: (100 + 5) / 100 = 1.05 s for
  // the first.
  ASSERT_EQ(density.n_cols, 80u);  // floor(800 / 10), not 81
  ASSERT_EQ(spectrogram.times.n_elem, 80u);
  for (arma::uword k = 0; k < 80; ++k) {
    EXPECT_NEAR(spectrogram.times[k], 1.05 + 0.1 * static_cast<double>(k), 1e-12) << k;
  }
  ASSERT_EQ(spectrogram.frequencies.n_elem, 129u);
  // 129 frequencies mean a 256-point transform, so the bins are 100 / 256 = 0.390625 Hz apart and
  // the last one lies at half the sample rate.
  EXPECT_EQ(spectrogram.frequencies[1], 0.390625);
  EXPECT_EQ(spectrogram.frequencies[128], 50.0);
  for (int k : {0, 37, 79}) {
    SCOPED_TRACE(k);
    // Within 1e-10 of the largest density.
    const arma::mat& expected = reference["full_" + std::to_string(k)];
    ExpectNear(density.col(static_cast<arma::uword>(k)), expected, 1e-10 * arma::abs(expected).max());
  }
}

// A rate of 0 is not refused but selects a hop of one sample, so the rate reported back is the
// sample rate. The 300 samples less a segment of 100 leave 200 columns.
TEST(SpectrogramTest, EstimateRateZeroMeansEverySample) {
  const arma::vec signal = Chirp(300);
  Spectrogram spectrogram;
  spectrogram.Estimate(signal, 100.0, 1.0, 0.25, 0.0, 33);
  EXPECT_EQ(spectrogram.actualEstimateRate, 100.0);
  EXPECT_EQ(spectrogram.density.n_cols, 200u);
  EXPECT_EQ(spectrogram.density.n_rows, 33u);
  EXPECT_NEAR(spectrogram.times[1] - spectrogram.times[0], 0.01, 1e-12);
}

TEST(SpectrogramTest, NumberOfTimesForm) {
  const arma::vec signal = Chirp(1000);
  Spectrogram spectrogram(signal, 100.0, 2.0, 0.5, 40, 129);
  // Forty times over (1000 - 200) samples give a hop of 20, which is 5 estimates per second. The
  // number-of-times form turns its count into that rate and passes it on, so the results must
  // equal those of the rate form exactly.
  EXPECT_EQ(spectrogram.actualEstimateRate, 5.0);
  EXPECT_EQ(spectrogram.density.n_cols, 40u);
  Spectrogram byRate;
  byRate.Estimate(signal, 100.0, 2.0, 0.5, 5.0, 129);
  EXPECT_TRUE(arma::approx_equal(spectrogram.density, byRate.density, "absdiff", 0.0));
  EXPECT_TRUE(arma::approx_equal(spectrogram.times, byRate.times, "absdiff", 0.0));

  // (490 - 200) / 10 gives a hop of 29; 100 / (100 / 29) is just above 29 in
  // double, so the hop used is 30.
  Spectrogram rounded(Chirp(490), 100.0, 2.0, 0.5, 10, 129);
  // Rounding the hop up can cost a column: ten times were requested and nine are delivered.
  // Callers must take the count from the results, not from their request.
  EXPECT_DOUBLE_EQ(rounded.actualEstimateRate, 100.0 / 30.0);
  EXPECT_EQ(rounded.density.n_cols, 9u);  // floor(290 / 30)
}

TEST(SpectrogramTest, TraceLines) {
  // The capture has to exist before the spectrogram, whose constructor already runs the estimate.
  // One constructor call logs both forms once because the number-of-times form calls the other.
  // The two spaces after Leaving are part of the logged text.
  const qumo::testing::LogCapture log(2);
  Spectrogram spectrogram(Chirp(1000), 100.0, 2.0, 0.5, 40, 129);
  for (const std::string& form : {kRateForm, kTimesForm}) {
    EXPECT_EQ(log.Count("Entering " + form), 1) << form;
    EXPECT_EQ(log.Count("Leaving  " + form), 1) << form;
  }
}

TEST(SpectrogramTest, InvalidArguments) {
  const arma::vec signal = Chirp(1000);
  struct Case {
    const char* what;
    std::function<void(Spectrogram&)> call;
    const std::string* origination;
    MessageCode code;
    const char* text;
  };
  // Some rows break several rules at once to pin the order of the checks: the empty signal also
  // comes with a bad frequency count, yet the empty signal is what gets reported. A single sample
  // counts as constant, and NaN counts as not positive. At 100 Hz a segment of 10.01 s needs 1001
  // samples and is too short a recording, whereas 10.0 s fits exactly once and fails later, on the
  // segment count.
  const Case cases[] = {
      {"empty", [&](Spectrogram& s) { s.Estimate(arma::vec(), 100.0, 2.0, 0.5, -1.0, 1); }, &kRateForm,
       INVALID_ARGUMENT, "Input signal is empty."},
      {"empty, times", [&](Spectrogram& s) { s.Estimate(arma::vec(), 100.0, 2.0, 0.5, 1, 1); }, &kTimesForm,
       INVALID_ARGUMENT, "Input signal is empty."},
      {"constant", [&](Spectrogram& s) { s.Estimate(arma::vec(100, arma::fill::ones), -1.0, 2.0, 0.5, -1.0, 1); },
       &kRateForm, INVALID_ARGUMENT, "Input signal is constant."},
      {"one sample", [&](Spectrogram& s) { s.Estimate(arma::vec{2.0}, 100.0, 2.0, 0.5, 2, 129); }, &kTimesForm,
       INVALID_ARGUMENT, "Input signal is constant."},
      {"negative rate", [&](Spectrogram& s) { s.Estimate(signal, 100.0, 2.0, 0.5, -0.1, 129); }, &kRateForm,
       INVALID_ARGUMENT, "Estimate rate was negative."},
      {"two times", [&](Spectrogram& s) { s.Estimate(signal, 100.0, 2.0, 0.5, 2, 129); }, &kTimesForm, INVALID_ARGUMENT,
       "Number of times specified was less than 3."},
      {"two frequencies", [&](Spectrogram& s) { s.Estimate(signal, 100.0, 2.0, 0.5, 10.0, 2); }, &kRateForm,
       INVALID_ARGUMENT, "Number of frequencies specified was less than 3."},
      {"two frequencies, times", [&](Spectrogram& s) { s.Estimate(signal, 100.0, 2.0, 0.5, 40, 2); }, &kTimesForm,
       INVALID_ARGUMENT, "Number of frequencies specified was less than 3."},
      {"zero rate", [&](Spectrogram& s) { s.Estimate(signal, 0.0, 2.0, 0.5, 10.0, 129); }, &kRateForm, INVALID_ARGUMENT,
       "Specified sample rate was not positive."},
      {"NaN rate", [&](Spectrogram& s) { s.Estimate(signal, kNaN, 2.0, 0.5, 40, 129); }, &kTimesForm, INVALID_ARGUMENT,
       "Specified sample rate was not positive."},
      {"zero segment", [&](Spectrogram& s) { s.Estimate(signal, 100.0, 0.0, 0.5, 10.0, 129); }, &kRateForm,
       INVALID_ARGUMENT, "Segment duration was not positive."},
      {"NaN segment", [&](Spectrogram& s) { s.Estimate(signal, 100.0, kNaN, 0.5, 10.0, 129); }, &kRateForm,
       INVALID_ARGUMENT, "Segment duration was not positive."},
      {"negative lags", [&](Spectrogram& s) { s.Estimate(signal, 100.0, 2.0, -0.5, 40, 129); }, &kTimesForm,
       INVALID_ARGUMENT, "Autocorrelation duration was not positive."},
      {"too short", [&](Spectrogram& s) { s.Estimate(signal, 100.0, 10.01, 0.5, 10.0, 129); }, &kRateForm,
       INSUFFICIENT_RECORDING_DURATION, kTooShort},
      // The length is tested by the estimate-rate form, which the other calls.
      {"too short, times", [&](Spectrogram& s) { s.Estimate(signal, 100.0, 11.0, 0.5, 40, 129); }, &kRateForm,
       INSUFFICIENT_RECORDING_DURATION, kTooShort},
      // Exactly one segment long: no hop of slack is left.
      {"one segment", [&](Spectrogram& s) { s.Estimate(signal, 100.0, 10.0, 0.5, 10.0, 129); }, &kRateForm,
       INVALID_OBJECT, "Assertion check failed."},
      // The segment count is asserted before any segment's spectrum is asked
      // for, so a lag window of a single lag is not what stops this call.
      {"one segment, one lag", [&](Spectrogram& s) { s.Estimate(signal, 100.0, 10.0, 0.002, 10.0, 129); }, &kRateForm,
       INVALID_OBJECT, "Assertion check failed."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Spectrogram spectrogram;
    const Message message = ThrownMessage([&] { c.call(spectrogram); });
    EXPECT_EQ(message.code, c.code);
    EXPECT_EQ(message.specificMessage, c.text);
    EXPECT_EQ(message.origination, *c.origination);
    EXPECT_TRUE(spectrogram.density.is_empty());
  }
}

TEST(SpectrogramTest, FailedEstimateKeepsOldResultsButNewRate) {
  const arma::vec signal = Chirp(1000);
  Spectrogram spectrogram;
  spectrogram.Estimate(signal, 100.0, 2.0, 0.5, 10.0, 129);
  const arma::mat density = spectrogram.density;
  // The 10 s segment fills the whole signal and leaves no hop, so the call fails after the new
  // rate has been stored but before any result is replaced. From then on actualEstimateRate
  // belongs to the failed call, while density and times still describe the earlier one.
  EXPECT_THROW(spectrogram.Estimate(signal, 100.0, 10.0, 0.5, 20.0, 129), Message);
  EXPECT_EQ(spectrogram.actualEstimateRate, 20.0);
  EXPECT_TRUE(arma::approx_equal(spectrogram.density, density, "absdiff", 0.0));
  EXPECT_EQ(spectrogram.times.n_elem, 80u);
}

// Only the requests are stored here; Configure is not called. Tests that go straight to a getter
// therefore also check that the plan is made on demand.
CompactSpectrogram PlannedForThousandSamples() {
  CompactSpectrogram compact;
  compact.SetSignalNoSamples(1000);
  compact.SetSampleRate(100.0);
  compact.SetSegmentDurationRequested(2.0);
  compact.SetEstimateRateRequested(10.0);
  compact.SetAutocorrelationDuration(0.5);
  compact.SetNoFrequenciesRequested(129);
  return compact;
}

TEST(CompactSpectrogramTest, SegmentPlan) {
  CompactSpectrogram compact = PlannedForThousandSamples();
  compact.Configure();
  const arma::vec times = compact.GetTimes();
  // The count includes the last whole segment: floor((1000 - 200 + 1) / 10) = 80. Here it agrees
  // with Spectrogram, but at other lengths or hops the two can differ by one.
  ASSERT_EQ(times.n_elem, 80u);  // floor(801 / 10)
  for (arma::uword k = 0; k < times.n_elem; ++k) {
    EXPECT_NEAR(times[k], (10.0 * static_cast<double>(k) + 5.0 + 100.0) / 100.0, 1e-12) << k;
  }
  const arma::vec frequencies = compact.GetFrequencies();
  ASSERT_EQ(frequencies.n_elem, 129u);
  EXPECT_EQ(frequencies[128], 50.0);
}

// A requested rate of 1000 per second exceeds the 100 Hz sampling, so the hop stops at its minimum
// of one sample and 1000 - 200 + 1 = 801 segments result. Half of a hop of 1 rounds down to 0,
// which puts the first time at exactly 100 / 100 = 1.0 s.
TEST(CompactSpectrogramTest, EveryWholeSegmentAtAHopOfOne) {
  CompactSpectrogram compact = PlannedForThousandSamples();
  compact.SetEstimateRateRequested(1000.0);
  EXPECT_EQ(compact.GetTimes().n_elem, 801u);
  EXPECT_EQ(compact.GetTimes()[0], 1.0);
}

TEST(CompactSpectrogramTest, DefaultFrequencies) {
  CompactSpectrogram compact;
  // Only the sample count has to be set; the remaining settings have defaults. At 128 Hz a 5 s
  // segment is 640 samples and the hop is 128, so floor((7680 - 640 + 1) / 128) = 55.
  compact.SetSignalNoSamples(128 * 60);
  const arma::vec frequencies = compact.GetFrequencies();
  ASSERT_EQ(frequencies.n_elem, 513u);
  EXPECT_EQ(frequencies[1], 128.0 / 1024.0);
  // 5 s segments at 1 per second over 60 s.
  EXPECT_EQ(compact.GetTimes().n_elem, 55u);
}

TEST(CompactSpectrogramTest, DensitiesOfRawSegments) {
  const qumo::testing::ReferenceMatrices reference("numeric/reference/spectrogram_reference.txt");
  const arma::vec signal = reference["signal"];
  CompactSpectrogram compact = PlannedForThousandSamples();
  for (int k : {0, 37, 79}) {
    SCOPED_TRACE(k);
    const arma::mat& expected = reference["compact_" + std::to_string(k)];
    ExpectNear(compact.CalculateDensity(signal, k), expected, 1e-10 * arma::abs(expected).max());
  }
  // Segment indices run from 0 to one below the number of times. An index outside that range
  // throws std::out_of_range and not a Message, so a handler for Message alone does not catch it.
  EXPECT_THROW(compact.CalculateDensity(signal, 80), std::out_of_range);
  EXPECT_THROW(compact.CalculateDensity(signal, -1), std::out_of_range);
}

TEST(CompactSpectrogramTest, AnotherSignalLengthReplans) {
  CompactSpectrogram compact = PlannedForThousandSamples();
  EXPECT_EQ(compact.GetTimes().n_elem, 80u);
  const arma::vec longer = Chirp(1500);
  // Index 120 does not exist in the plan for 1000 samples, so the new length must be planned
  // before the index is checked. The same order shows in the shorter signal: 600 samples give
  // floor(401 / 10) = 40 segments, index 40 throws, and the object nevertheless keeps the new
  // plan.
  const arma::vec density = compact.CalculateDensity(longer, 120);
  EXPECT_EQ(density.n_elem, 129u);
  EXPECT_EQ(compact.GetTimes().n_elem, 130u);  // floor(1301 / 10)
  const arma::vec shorter = Chirp(600);
  EXPECT_THROW(compact.CalculateDensity(shorter, 40), std::out_of_range);
  EXPECT_EQ(compact.GetTimes().n_elem, 40u);
  EXPECT_NO_THROW(compact.CalculateDensity(shorter, 39));
}

TEST(CompactSpectrogramTest, SingleLagIsRefusedOnlyWhenADensityIsAskedFor) {
  // 2 * 0.002 s * 100 Hz rounds to no lag beyond 0: the plan itself is still
  // made, the spectrum of a segment cannot be.
  CompactSpectrogram compact = PlannedForThousandSamples();
  compact.SetAutocorrelationDuration(0.002);
  EXPECT_NO_THROW(compact.Configure());
  EXPECT_EQ(compact.GetTimes().n_elem, 80u);
  const arma::vec frequencies = compact.GetFrequencies();
  ASSERT_EQ(frequencies.n_elem, 129u);
  EXPECT_EQ(frequencies[128], 50.0);
  // Index 0 is valid here; the exception comes from building the lag window. It has the same type
  // as the one for a bad index, so the type alone does not tell a caller which of the two
  // happened.
  EXPECT_THROW(compact.CalculateDensity(Chirp(1000), 0), std::out_of_range);
}

// The sample count is the one setting without a usable default. GetTimes makes the plan itself and
// so fails with the same code as an explicit Configure.
TEST(CompactSpectrogramTest, ConfigureWithoutSamplesFails) {
  CompactSpectrogram compact;
  const Message message = ThrownMessage([&] { compact.Configure(); });
  EXPECT_EQ(message.code, INSUFFICIENT_RECORDING_DURATION);
  EXPECT_EQ(message.specificMessage, kTooShort);
  EXPECT_EQ(message.origination, "qumo::CompactSpectrogram::Configure()");
  EXPECT_EQ(ThrownMessage([&] { compact.GetTimes(); }).code, INSUFFICIENT_RECORDING_DURATION);
}

TEST(CompactSpectrogramTest, SettersRefuseValuesThatAreNotPositive) {
  struct Case {
    std::function<void(CompactSpectrogram&)> call;
    const char* origination;
    const char* text;
  };
  // Origination and text are compared character by character, so the spelling
  // SetSegementDurationRequested is part of what is expected.
  const Case cases[] = {
      {[](CompactSpectrogram& c) { c.SetSignalNoSamples(0); },
       "qumo::CompactSpectrogram::SetSignalNoSamples(int nSamplesNew)",
       "Specified number of signal samples was not positive."},
      {[](CompactSpectrogram& c) { c.SetSampleRate(-1.0); },
       "qumo::CompactSpectrogram::SetSampleRate(double sampleRateNew)", "Specified sample rate was not positive."},
      {[&](CompactSpectrogram& c) { c.SetSampleRate(kNaN); },
       "qumo::CompactSpectrogram::SetSampleRate(double sampleRateNew)", "Specified sample rate was not positive."},
      {[](CompactSpectrogram& c) { c.SetAutocorrelationDuration(0.0); },
       "qumo::CompactSpectrogram::SetAutocorrelationDuration(double autocorrelationDurationNew)",
       "Specified autocorrelation duration was not positive."},
      {[](CompactSpectrogram& c) { c.SetEstimateRateRequested(0.0); },
       "qumo::CompactSpectrogram::SetEstimateRateRequested(double estimateRateRequestedNew)",
       "Specified estimate rate requested was not positive."},
      {[](CompactSpectrogram& c) { c.SetSegmentDurationRequested(0.0); },
       "qumo::CompactSpectrogram::SetSegementDurationRequested(double segmentDurationRequestedNew)",
       "Specified segment duration requested was not positive."},
      {[](CompactSpectrogram& c) { c.SetNoFrequenciesRequested(-3); },
       "qumo::CompactSpectrogram::SetNoFrequenciesRequested(int nFrequenciesRequestedNew)",
       "Number of frequencies requested was not positive."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.origination);
    CompactSpectrogram compact = PlannedForThousandSamples();
    // The plan is read before the refused call so that there is something to compare with
    // afterwards. A setter has to check its argument before storing it or discarding the plan.
    const arma::vec times = compact.GetTimes();
    const arma::vec frequencies = compact.GetFrequencies();
    const Message message = ThrownMessage([&] { c.call(compact); });
    EXPECT_EQ(message.code, INVALID_ARGUMENT);
    EXPECT_EQ(message.origination, c.origination);
    EXPECT_EQ(message.specificMessage, c.text);
    // Nothing changed: the plan is the same.
    EXPECT_TRUE(arma::approx_equal(compact.GetTimes(), times, "absdiff", 0.0));
    EXPECT_TRUE(arma::approx_equal(compact.GetFrequencies(), frequencies, "absdiff", 0.0));
  }
}

TEST(SpectrogramSegmentCount, CountsTheSegmentsEstimateCutsAndZeroWhereItRefuses) {
  // 21.33 Hz, 6 s segments (128 samples) every 3 samples: 128 to 130 samples
  // hold one segment but not one hop more.
  const double rate = 128.0 / 6.0;
  for (const arma::uword n : {100u, 127u, 128u, 130u, 131u, 132u, 200u, 1000u}) {
    SCOPED_TRACE(n);
    // The hop is 21.33 / 10 = 2.13 rounded up to 3 samples. A count of 0 covers two refusals by
    // Estimate: signals under 128 samples do not hold a segment, and 128 to 130 samples hold one
    // without a further hop. At 131 samples (131 - 128) / 3 reaches 1.
    const long long count = SpectrogramSegmentCount(n, rate, 6.0, 10.0);
    const arma::vec signal = arma::sin(arma::regspace<arma::vec>(0.0, static_cast<double>(n) - 1.0));
    Spectrogram spectrogram;
    if (count > 0) {
      spectrogram.Estimate(signal, rate, 6.0, 5.5, 10.0, 512);
      EXPECT_EQ(static_cast<long long>(spectrogram.times.n_elem), count);
    } else {
      EXPECT_NE(testing::ThrownMessage([&] { spectrogram.Estimate(signal, rate, 6.0, 5.5, 10.0, 512); }).code,
                NO_MESSAGE);
    }
  }
  EXPECT_EQ(SpectrogramSegmentCount(130, rate, 6.0, 10.0), 0);
  EXPECT_EQ(SpectrogramSegmentCount(131, rate, 6.0, 10.0), 1);
}

}  // namespace
}  // namespace qumo

/*
 * Turns a cutoff into a parabolic kernel, interpolating its half-width from a table that is parsed
 * once, and smooths signals with it. The filtering overloads all end in FilterKernelInto, which
 * designs the kernel anew on each call, so a matrix repeats the design for each column. The drift
 * removal subtracts that low-pass from centred data. The quartic smoother stands apart and uses
 * neither the table nor the filter.
 */
#include "numeric/kernel_filter.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/log.h"
#include "foundation/message.h"
#include "foundation/number_to_string.h"
#include "foundation/resources.h"
#include "numeric/fir_filter.h"

namespace qumo {

namespace {

// The design table: normalised cutoffs (cycles per sample, strictly
// increasing from 1e-4 to 0.49) and the half-width in samples of the kernel
// that gives each of them.
struct KernelDesignTable {
  // Entry i of both vectors comes from the same table row, so they must stay equally long.
  std::vector<double> cutoff;
  std::vector<double> bandwidth;
};

const KernelDesignTable& DesignTable() {
  // A function-local static is parsed on first use, once even with concurrent callers; if parsing
  // throws, the next call tries again.
  static const KernelDesignTable table = [] {
    KernelDesignTable t;
    const std::string text(resources::Get("kernel_lowpass_design.tsv"));
    const char* p = text.c_str();
    char* end = nullptr;
    for (;;) {
      const double c = std::strtod(p, &end);
      // strtod skips tabs and line breaks alike and leaves end at p when it finds no number, which
      // ends the parse. A cutoff without a bandwidth after it is dropped, as both are stored only
      // once both are read.
      if (end == p) break;
      p = end;
      const double b = std::strtod(p, &end);
      if (end == p) break;
      p = end;
      t.cutoff.push_back(c);
      t.bandwidth.push_back(b);
    }
    return t;
  }();
  return table;
}

constexpr char kDesignFunctionName[] = "qumo::DesignLowpassKernelFilter(double sampleRate, double cutoffFrequency)";
constexpr char kFilterFunctionName[] =
    "qumo::FilterKernel(const arma::vec &x, double sampleRate, double cutoffFrequency)";

}  // namespace

namespace {

// Each column filtered straight from its storage into the result's column.
template <typename Matrix>
arma::mat FilterKernelColumns(const Matrix& X, double sampleRate, double cutoffFrequency) {
  // The result has storage of its own, which keeps each output column apart from its input as
  // FilterKernelInto requires. With no columns the rate and cutoff are never checked.
  arma::mat Y(X.n_rows, X.n_cols);
  for (arma::uword c = 0; c < X.n_cols; ++c) {
    FilterKernelInto(X.colptr(c), X.n_rows, sampleRate, cutoffFrequency, Y.colptr(c));
  }
  return Y;
}

}  // namespace

arma::vec DesignLowpassKernelFilter(double sampleRate, double cutoffFrequency) {
  // Cycles per sample, the unit of the table: 10 Hz at 100 Hz gives 0.1.
  const double fc = cutoffFrequency / sampleRate;
  if (fc <= 1e-4) {
    Raise(kDesignFunctionName, INVALID_ARGUMENT,
          "Cutoff frequency (" + NumberToString<double>("%3.1f", cutoffFrequency) + ") too low for sample rate (" +
              NumberToString<double>("%3.1f", sampleRate) + "). Try downsampling.");
  }
  if (fc >= 0.49) {
    Raise(kDesignFunctionName, INVALID_ARGUMENT,
          "Cutoff frequency too close to half of the sampling rate. A lowpass filter probably isn't necessary.");
  }
  const KernelDesignTable& table = DesignTable();
  const std::size_t rows = table.cutoff.size();
  // The search stops at the first cutoff strictly above fc, so rows k - 1 and k enclose it. An fc
  // equal to a tabulated cutoff lands on row k - 1 and gets exactly that row's bandwidth.
  std::size_t k = 0;
  while (k < rows && !(table.cutoff[k] > fc)) ++k;
  // Only a cutoff that is not a number finds no row.
  AssertCondition(k >= 1 && k + 1 <= rows, kDesignFunctionName, INVALID_OBJECT);

  const double c0 = table.cutoff[k - 1];
  const double c1 = table.cutoff[k];
  const double b0 = table.bandwidth[k - 1];
  const double b1 = table.bandwidth[k];
  const double bandwidth = b0 + (fc - c0) * (b1 - b0) / (c1 - c0);
  // The parabola is zero at a distance of bandwidth samples, so half is the largest whole offset
  // strictly inside it: 5.3 gives 5, and 5.0 gives 4. This keeps the end weights positive. A
  // bandwidth of 1 or less leaves a single tap and is refused.
  const int half = static_cast<int>(std::ceil(bandwidth)) - 1;
  AssertCondition(half > 0, kDesignFunctionName, INVALID_OBJECT);

  arma::vec kernel(2 * half + 1);
  for (int j = 0; j <= 2 * half; ++j) {
    // For a bandwidth of 2.5, half is 2 and the weights before scaling are 0.36, 0.84, 1, 0.84 and
    // 0.36, with sum 3.4.
    const double u = (j - half) / bandwidth;
    kernel[j] = 1.0 - u * u;
  }
  const double sum = arma::accu(kernel);
  AssertCondition(sum > 0.0, kDesignFunctionName, INVALID_OBJECT);
  return kernel / sum;
}

double GetKernelFilterDuration(double sampleRate, double cutoffFrequency) {
  return static_cast<double>(DesignLowpassKernelFilter(sampleRate, cutoffFrequency).n_elem) / sampleRate;
}

void FilterKernelInto(const double* x, arma::uword n, double sampleRate, double cutoffFrequency, double* y) {
  const arma::vec kernel = DesignLowpassKernelFilter(sampleRate, cutoffFrequency);
  if (kernel.n_elem > n) {
    // Thrown without logging: a signal shorter than the filter is an outcome
    // callers expect and report in their own words (de-biasing warns instead).
    Message message(KERNEL_FILTER_CUTOFF_FREQUENCY_TOO_LOW);
    message.origination = kFilterFunctionName;
    message.specificMessage = "Filter duration (" + NumberToString<double>("%4.2f", kernel.n_elem / sampleRate) +
                              " s) is longer than the signal duration (" +
                              NumberToString<double>("%4.2f", n / sampleRate) + " s).";
    throw message;
  }
  // A kernel exactly as long as the signal has no centred output that meets
  // all of it; filtering would hand back the raw input as if filtered.
  AssertCondition(kernel.n_elem < n, kFilterFunctionName, INVALID_ARGUMENT,
                  "The filter (" + std::to_string(kernel.n_elem) + " taps) is as long as the signal (" +
                      std::to_string(n) + " samples).");
  // Both length checks come before this call, so a signal that is too short throws with y
  // untouched.
  SmoothFIRInto(kernel, x, n, y);
}

arma::vec FilterKernel(const arma::vec& x, double sampleRate, double cutoffFrequency) {
  arma::vec y(x.n_elem);
  FilterKernelInto(x.memptr(), x.n_elem, sampleRate, cutoffFrequency, y.memptr());
  return y;
}

arma::mat FilterKernel(const arma::mat& X, double sampleRate, double cutoffFrequency) {
  return FilterKernelColumns(X, sampleRate, cutoffFrequency);
}

arma::mat FilterKernel(const arma::subview<double>& X, double sampleRate, double cutoffFrequency) {
  return FilterKernelColumns(X, sampleRate, cutoffFrequency);
}

arma::mat RemoveMeanAndDrift(const arma::mat& X, double sampleRate, double cutoffFrequency, bool highPass) {
  if (X.is_empty()) {
    // Returned before the filter, which would throw on columns without samples because any kernel
    // is longer than they are.
    return X;
  }
  arma::mat Y = X.each_row() - arma::mean(X, 0);
  if (highPass) {
    // The low-pass is complete in a matrix of its own before the subtraction starts, so Y is not
    // changed while it is being read.
    Y -= FilterKernel(Y, sampleRate, cutoffFrequency);
  }
  return Y;
}

arma::vec DesignKernelSmoother(double sampleRate, double duration) {
  static const std::string kFunctionName = "arma::vec qumo::DesignKernelSmoother(double sampleRate, double duration)";
  AssertCondition(duration > 0.0, kFunctionName, INVALID_ARGUMENT);
  AssertCondition(sampleRate > 0.0, kFunctionName, INVALID_ARGUMENT);
  const double halfLength = 0.5 * duration * sampleRate;
  // A half-length beyond the int range cannot be allocated anyway.
  AssertCondition(halfLength < 1e9, kFunctionName, INVALID_ARGUMENT,
                  "The kernel duration times the sample rate is too large.");
  // Rounds down: 0.25 s at 100 Hz gives 12.5, so d is 12 and the kernel has 25 weights. A duration
  // shorter than two samples gives 0 and is refused below.
  const int d = static_cast<int>(halfLength);
  AssertCondition(d > 0, kFunctionName, INVALID_OBJECT);
  const int n = 2 * d + 1;
  arma::vec w(n);
  for (int i = 0; i < n; ++i) {
    const double t = static_cast<double>(i - n) / (n + 2);
    w[i] = (1.0 - t * t) * (1.0 - t * t);
  }
  const double sum = arma::accu(w);
  AssertCondition(sum > 0.0, kFunctionName, INVALID_OBJECT);
  return w / sum;
}

}  // namespace qumo

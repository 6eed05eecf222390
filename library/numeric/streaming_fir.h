// qumo::StreamingFIR: a causal FIR filter run one sample at a time, for
// streaming analysers. Its outputs equal filt(b, {1}, x, zi) over the whole
// series with a zero initial state, up to rounding, but a step costs one dot
// product over contiguous storage and allocates nothing.
#pragma once

#include <armadillo>
#include <vector>

namespace qumo {

class StreamingFIR {
 public:
  StreamingFIR() = default;
  // `taps` b[0] .. b[m - 1]; the state starts at zero. No taps throws
  // INVALID_ARGUMENT.
  explicit StreamingFIR(const arma::vec& taps);

  // y[n] = sum b[i] x[n - i], with x before the first sample taken as 0.
  double Step(double x);
  // Back to the zero state; the taps stay.
  void Reset();

  std::size_t TapCount() const { return taps_.size(); }

 private:
  std::vector<double> taps_;
  // The newest m inputs, written twice (at w and w + m) so that the newest
  // first run from w is always contiguous.
  std::vector<double> history_;
  std::size_t newest_ = 0;
};

}  // namespace qumo

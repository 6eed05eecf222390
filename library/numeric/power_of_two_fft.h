// Radix-2 complex FFT of one fixed power-of-two length with its twiddle
// factors and bit-reversal order computed once, so that the many blocks of an
// overlap-add convolution pay only for the butterflies. Internal to the
// numeric toolbox (the FIR filters' fast convolution); callers wanting a
// spectrum use numeric/fourier.h.
#pragma once

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

namespace qumo::internal {

class PowerOfTwoFFT {
 public:
  // `n` must be a power of two (1 included).
  explicit PowerOfTwoFFT(std::size_t n);

  // The transform of length `n` (a power of two), built on this thread's
  // first request for that length and kept for the thread's life, so that the
  // many short convolutions of a long recording share their tables. Lengths
  // above kLargestKept are built afresh on every call: their tables would
  // outweigh what building them costs once per signal.
  static std::shared_ptr<const PowerOfTwoFFT> Shared(std::size_t n);
  static constexpr std::size_t kLargestKept = std::size_t{1} << 16;

  // In place on `n` interleaved (re, im) pairs: X[k] = sum_j x[j]
  // exp(-2 pi i j k / n); with `inverse` the exponent's sign flips and
  // nothing is scaled, so a forward and an inverse pass give n times the input.
  void Run(double* data, bool inverse) const;

 private:
  std::size_t n_;
  std::vector<std::pair<std::size_t, std::size_t>> swaps_;
  std::vector<double> twiddle_;
};

}  // namespace qumo::internal

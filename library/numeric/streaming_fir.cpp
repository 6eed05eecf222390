/*
 * Computes each output as the dot product of the taps with a newest-first window that slides
 * backwards through a doubled history buffer.
 */
#include "numeric/streaming_fir.h"

#include <algorithm>

#include "foundation/message.h"

namespace qumo {

StreamingFIR::StreamingFIR(const arma::vec& taps) : taps_(taps.begin(), taps.end()) {
  if (taps_.empty()) {
    Raise("qumo::StreamingFIR::StreamingFIR()", INVALID_ARGUMENT, "A streaming filter needs at least one tap.");
  }
  history_.assign(2 * taps_.size(), 0.0);
}

double StreamingFIR::Step(double x) {
  const std::size_t m = taps_.size();
  // Stepping down keeps older samples at higher offsets; with 3 taps the index runs 0, 2, 1, 0.
  newest_ = newest_ == 0 ? m - 1 : newest_ - 1;
  history_[newest_] = x;
  history_[newest_ + m] = x;
  const double* recent = history_.data() + newest_;
  double y = 0.0;
  for (std::size_t i = 0; i < m; ++i) {
    y += taps_[i] * recent[i];
  }
  return y;
}

void StreamingFIR::Reset() {
  std::fill(history_.begin(), history_.end(), 0.0);
  newest_ = 0;
}

}  // namespace qumo

#include "realtime/detrended_rms_window.h"

#include <cmath>
#include <limits>

namespace qumo::realtime {

void DetrendedRmsWindow::SetCapacity(std::size_t capacity) {
  values_.SetCapacity(capacity);
  anchor_ = 0.0;
  sum_ = 0.0;
  indexSum_ = 0.0;
  squareSum_ = 0.0;
  sinceAnchor_ = 0;
}

void DetrendedRmsWindow::PushBack(double value) {
  if (values_.capacity() == 0) {
    return;
  }
  if (values_.full()) {
    // The oldest leaves and every other value moves one index down.
    const double oldest = values_.At(0) - anchor_;
    sum_ -= oldest;
    indexSum_ -= sum_;
    squareSum_ -= oldest * oldest;
  }
  const double w = value - anchor_;
  const double index = static_cast<double>(values_.full() ? values_.size() - 1 : values_.size());
  values_.PushBack(value);
  sum_ += w;
  indexSum_ += index * w;
  squareSum_ += w * w;
  sinceAnchor_ += 1;
  if (sinceAnchor_ >= values_.capacity() || !std::isfinite(squareSum_) || !std::isfinite(indexSum_)) {
    Reanchor();
  }
}

void DetrendedRmsWindow::Reanchor() {
  const std::size_t n = values_.size();
  double mean = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    mean += values_.At(static_cast<long long>(i));
  }
  mean /= static_cast<double>(n);
  anchor_ = std::isfinite(mean) ? mean : 0.0;
  sum_ = 0.0;
  indexSum_ = 0.0;
  squareSum_ = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double w = values_.At(static_cast<long long>(i)) - anchor_;
    sum_ += w;
    indexSum_ += static_cast<double>(i) * w;
    squareSum_ += w * w;
  }
  sinceAnchor_ = 0;
}

double DetrendedRmsWindow::Rms() const {
  const double n = static_cast<double>(values_.size());
  const double sx = n * (n - 1.0) / 2.0;
  const double sxx = (n - 1.0) * n * (2.0 * n - 1.0) / 6.0;
  const double d = n * sxx - sx * sx;
  if (values_.size() < 2) {
    // One value leaves the line undefined (D is 0); none leaves no mean.
    return std::numeric_limits<double>::quiet_NaN();
  }
  const double a = (n * indexSum_ - sx * sum_) / d;
  const double b = (sxx * sum_ - sx * indexSum_) / d;
  // The normal equations make the residual sum Syy - a Sxy - b Sy; rounding
  // can leave an exact fit a hair below zero.
  double residual = squareSum_ - a * indexSum_ - b * sum_;
  if (residual < 0.0) {
    residual = 0.0;
  }
  return std::sqrt(residual / n);
}

}  // namespace qumo::realtime

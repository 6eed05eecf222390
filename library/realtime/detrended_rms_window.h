// qumo::realtime::DetrendedRmsWindow: the newest values of a stream and the
// root-mean-square deviation of those values from their least-squares line
// (the index 0 .. N - 1 of the oldest to the newest value as the abscissa),
// updated in constant time per value.
//
// The fit keeps running sums of the values less an anchor, so that a large
// mean does not cancel away the deviations; every `capacity` values (and
// whenever a sum stops being finite) the sums are recomputed from the values
// held around their mean, so rounding never accumulates beyond one window.
#pragma once

#include <cstddef>

#include "realtime/circular_buffer.h"

namespace qumo::realtime {

class DetrendedRmsWindow {
 public:
  // Empties the window and sets its capacity (values kept).
  void SetCapacity(std::size_t capacity);
  // Appends a value, dropping the oldest when full (nothing at capacity 0).
  void PushBack(double value);
  // sqrt(sum of (v[i] - (a i + b))^2 / N) for the least-squares line a i + b:
  // NaN for fewer than two values (the line is undefined), 0 for two.
  double Rms() const;

  const CircularBuffer<double>& Values() const { return values_; }

 private:
  void Reanchor();

  CircularBuffer<double> values_;
  double anchor_ = 0.0;
  double sum_ = 0.0;        // sum of (v[i] - anchor)
  double indexSum_ = 0.0;   // sum of i (v[i] - anchor)
  double squareSum_ = 0.0;  // sum of (v[i] - anchor)^2
  std::size_t sinceAnchor_ = 0;
};

}  // namespace qumo::realtime

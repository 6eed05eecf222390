// The root-mean-square deviation of a window of values from their
// least-squares line (index 0 for the oldest value as the abscissa),
// computed directly from the values held: the reference for the streaming
// sway fit, which keeps running sums instead.
#pragma once

#include <cmath>
#include <cstddef>

#include "realtime/circular_buffer.h"

namespace qumo::testing {

inline double DirectDetrendedRms(const realtime::CircularBuffer<double>& values) {
  const auto n = static_cast<double>(values.size());
  double sx = 0.0, sxx = 0.0, sy = 0.0, sxy = 0.0;
  for (std::size_t i = 0; i < values.size(); ++i) {
    const double v = values.At(static_cast<long long>(i));
    sx += static_cast<double>(i);
    sxx += static_cast<double>(i) * static_cast<double>(i);
    sy += v;
    sxy += static_cast<double>(i) * v;
  }
  const double d = n * sxx - sx * sx;
  const double a = (n * sxy - sx * sy) / d;
  const double b = (sxx * sy - sx * sxy) / d;
  double squares = 0.0;
  for (std::size_t i = 0; i < values.size(); ++i) {
    const double r = values.At(static_cast<long long>(i)) - (a * static_cast<double>(i) + b);
    squares += r * r;
  }
  return std::sqrt(squares / n);
}

}  // namespace qumo::testing

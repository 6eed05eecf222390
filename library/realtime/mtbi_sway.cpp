#include <cmath>

#include "realtime/mtbi_implementation.h"

namespace qumo::realtime::mtbi {

void MTBIImplementation::CalculateSway(double x, double y, double z) {
  // The lumbar sensor's mounting tilt found by the calibration, about y and
  // then about z, leaves y as the mediolateral axis.
  const double x1 = x * std::cos(lumbarAngleY) - z * std::sin(lumbarAngleY);
  const double mediolateral = y * std::cos(lumbarAngleZ) - x1 * std::sin(lumbarAngleZ);
  swayInput.PushBack(mediolateral);
  // The oldest value meets the first coefficient; until the input is full
  // only the first coefficients are used.
  double filtered = 0.0;
  for (std::size_t k = 0; k < swayInput.size(); ++k) {
    filtered += swayInput.At(static_cast<long long>(k)) * filterCoefficients[k];
  }
  swayWindow.PushBack(filtered);
  coronalRmsSway = swayWindow.Rms();
}

}  // namespace qumo::realtime::mtbi

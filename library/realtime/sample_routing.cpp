/*
 * Matches the samples of one call to an analyser's slots by monitor id, and refuses the call
 * unless every slot has exactly one sample with finite values.
 */
#include "realtime/sample_routing.h"

#include <algorithm>
#include <cmath>

#include "foundation/log.h"

namespace qumo::realtime {

namespace {

bool AllFiniteChannels(const double* values, std::size_t count) {
  return std::all_of(values, values + count, [](double value) { return std::isfinite(value); });
}

}  // namespace

// For slot ids 0, 1, 2 and samples from 2, 0, 1 the result is 1, 2, 0. Samples with an id of no
// slot are ignored. After false, sampleOfSlot may be only partly filled.
bool RouteSamples(const std::vector<Sample>& samples, const std::vector<std::int32_t>& slotIds,
                  std::vector<std::size_t>& sampleOfSlot) {
  // samples.size() is no valid index, so it marks a slot still without a sample.
  sampleOfSlot.assign(slotIds.size(), samples.size());
  for (std::size_t slot = 0; slot < slotIds.size(); ++slot) {
    for (std::size_t i = 0; i < samples.size(); ++i) {
      if (samples[i].monitorId != slotIds[slot]) {
        continue;
      }
      if (sampleOfSlot[slot] != samples.size()) {
        QUMO_LOG_ERROR << "Monitor " << samples[i].monitorId << " sent more than one sample";
        return false;
      }
      const Sample& sample = samples[i];
      // The magnetometer is left out because the analysers never read it.
      if (!AllFiniteChannels(sample.accelerometer.data(), 3) || !AllFiniteChannels(sample.gyroscope.data(), 3) ||
          !AllFiniteChannels(sample.orientation.data(), 4)) {
        QUMO_LOG_ERROR << "Monitor " << sample.monitorId << " sent a sample that is not finite";
        return false;
      }
      sampleOfSlot[slot] = i;
    }
    if (sampleOfSlot[slot] == samples.size()) {
      QUMO_LOG_ERROR << "At least one monitor did not have a new sample";
      return false;
    }
  }
  return true;
}

}  // namespace qumo::realtime

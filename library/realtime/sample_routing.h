// The intake check that both streaming analysers apply to one ProcessSample
// call: every configured sensor slot must receive exactly one sample, with
// finite accelerometer, gyroscope and orientation. A call that fails it is
// refused whole, because buffers of unequal length would pair one sensor's
// sample with another's from a different instant for the rest of the
// session, and one non-finite value would stay in every later estimate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "realtime/realtime_records.h"

namespace qumo::realtime {

// Gives, for the slot with identifier slotIds[slot], the index in `samples`
// of its sample (samples of other identifiers are ignored; one sample may
// serve several slots of the same identifier). Returns false, after an
// error line, when a slot has no sample or more than one, or its sample is
// not finite.
bool RouteSamples(const std::vector<Sample>& samples, const std::vector<std::int32_t>& slotIds,
                  std::vector<std::size_t>& sampleOfSlot);

}  // namespace qumo::realtime

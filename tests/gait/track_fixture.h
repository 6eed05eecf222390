// What the foot gait stage tests share when they fill an analyser's track by
// hand: the rates and constants the analyser works with, written out here so
// the tests do not take them from the code under test, and small readers of
// what the stages write.
#pragma once

#include <armadillo>
#include <memory>
#include <string>

#include "gait/gait_track.h"

namespace H5 {
class H5File;
}

namespace qumo::testing {

// The upsampled rate the analyser works at for recordings at 128 Hz.
constexpr double kUpsampledRate = 640.0;  // Hz
// The gravity the analyser removes from the earth-frame accelerations.
constexpr double kFootGaitGravity = 9.8066;  // m/s2
// The epoch day of a hand-made track's first sample.
constexpr double kTrackStartDay = 18000.0;

// A stance period from `first` to `last` whose raw bounds are the same.
gt::Segment StanceSegment(int first, int last);

// How often a message of that code was written to the file (0 when never).
int MessageCount(const std::shared_ptr<H5::H5File>& file, const std::string& name);

}  // namespace qumo::testing

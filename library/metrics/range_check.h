// qumo::CheckRange: the plausibility check the gait analysers make of a
// duration, a share of the gait cycle or a distance against its range, so
// that "below" and "above" mean the same in every analyser.
#pragma once

namespace qumo {

struct RangeCheck {
  bool below = false;  // value < minimum
  bool above = false;  // value > maximum
};

// Where `value` lies against [minimum, maximum]; a bound is within the
// range. A NaN is neither below nor above: a caller that counts a missing
// value as implausible says so itself. The two tests are independent, so a
// range given upside down (minimum > maximum) can give both.
inline RangeCheck CheckRange(double value, double minimum, double maximum) {
  return RangeCheck{(value < minimum), (value > maximum)};
}

}  // namespace qumo

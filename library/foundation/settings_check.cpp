/*
 * Checks settings values and converts durations to sample counts. The rule methods reduce to one
 * condition and one rule text passed to Holds, which calls Refuse to raise the message when the
 * condition is false. Conditions are phrased as what must be true, so a NaN, for which these
 * comparisons are false, is refused without a test of its own.
 */
#include "foundation/settings_check.h"

#include <cmath>
#include <limits>
#include <utility>

#include "foundation/message.h"
#include "foundation/number_to_string.h"

namespace qumo {

// For 0.5 s at 25 Hz the product is 12.5: Truncate and Floor give 12, Ceil and HalfAway 13, None
// 12.5. For -12.5 Truncate and Ceil give -12, Floor and HalfAway -13.
double SamplesOf(double seconds, double sampleRate, SampleRounding rounding) {
  const double samples = seconds * sampleRate;
  switch (rounding) {
    case SampleRounding::Truncate:
      return std::trunc(samples);
    case SampleRounding::Floor:
      return std::floor(samples);
    case SampleRounding::Ceil:
      return std::ceil(samples);
    case SampleRounding::HalfAway:
      return std::round(samples);
    case SampleRounding::None:
      break;
  }
  return samples;
}

SettingsCheck::SettingsCheck(std::string origin) : origin_(std::move(origin)) {}

void SettingsCheck::Refuse(const std::string& name, double value, const std::string& rule) const {
  Raise(origin_, INVALID_ARGUMENT, "The setting " + name + " = " + ShortestNumberText(value) + " is not " + rule + ".");
}

// Returning means the rule held, since Refuse never returns. Callers build the rule text before
// this test, so it costs its formatting also when the value passes.
void SettingsCheck::Holds(bool holds, const std::string& name, double value, const std::string& rule) const {
  if (!holds) Refuse(name, value, rule);
}

void SettingsCheck::Finite(const std::string& name, double value) const {
  Holds(std::isfinite(value), name, value, "finite");
}

void SettingsCheck::Positive(const std::string& name, double value) const {
  Holds(std::isfinite(value) && value > 0.0, name, value, "finite and above 0");
}

void SettingsCheck::NotNegative(const std::string& name, double value) const {
  Holds(std::isfinite(value) && value >= 0.0, name, value, "finite and at least 0");
}

// The finite test is needed for plus infinity, which the comparison alone would let through.
void SettingsCheck::AtLeast(const std::string& name, double value, double minimum) const {
  Holds(std::isfinite(value) && value >= minimum, name, value, "finite and at least " + ShortestNumberText(minimum));
}

void SettingsCheck::Below(const std::string& name, double value, double bound) const {
  Holds(value < bound, name, value, "below " + ShortestNumberText(bound));
}

void SettingsCheck::AtMost(const std::string& name, double value, double bound) const {
  Holds(value <= bound, name, value, "at most " + ShortestNumberText(bound));
}

void SettingsCheck::Within(const std::string& name, double value, double minimum, double maximum) const {
  Holds(minimum <= value && value <= maximum, name, value,
        "within [" + ShortestNumberText(minimum) + ", " + ShortestNumberText(maximum) + "]");
}

void SettingsCheck::Inside(const std::string& name, double value, double minimum, double maximum) const {
  Holds(minimum < value && value < maximum, name, value,
        "inside (" + ShortestNumberText(minimum) + ", " + ShortestNumberText(maximum) + ")");
}

// Only the lower field is the subject of the message: lower = 5 with upper = 3 reads "The setting
// lower = 5 is not below upper = 3.".
void SettingsCheck::Ordered(const std::string& lowerName, double lower, const std::string& upperName,
                            double upper) const {
  Holds(lower < upper, lowerName, lower, "below " + upperName + " = " + ShortestNumberText(upper));
}

void SettingsCheck::NotAbove(const std::string& lowerName, double lower, const std::string& upperName,
                             double upper) const {
  Holds(lower <= upper, lowerName, lower, "at most " + upperName + " = " + ShortestNumberText(upper));
}

// With rounding None, 0.5 s at 25 Hz gives 12.5 and is refused as not whole. A negative whole
// count passes, so a setting that must not be negative needs its own rule.
int SettingsCheck::Samples(const std::string& name, double seconds, double sampleRate, SampleRounding rounding) const {
  const double samples = SamplesOf(seconds, sampleRate, rounding);
  // Both bounds are exact doubles; a NaN fails every comparison.
  const bool count = samples >= static_cast<double>(std::numeric_limits<int>::min()) &&
                     samples <= static_cast<double>(std::numeric_limits<int>::max()) && std::trunc(samples) == samples;
  Holds(count, name, seconds, "a count of samples at " + ShortestNumberText(sampleRate) + " Hz");
  // Safe only after the check above: converting a double outside the range of int is undefined
  // behaviour.
  return static_cast<int>(samples);
}

}  // namespace qumo

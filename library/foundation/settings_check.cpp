#include "foundation/settings_check.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <utility>

#include "foundation/message.h"

namespace qumo {

namespace {

// The shortest text that reads back as the same double ("0.1", "1e-300",
// "nan"), so the message shows the value as it was set.
std::string ValueText(double value) {
  std::array<char, 32> text{};
  const std::to_chars_result end = std::to_chars(text.data(), text.data() + text.size(), value);
  return std::string(text.data(), end.ptr);
}

}  // namespace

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
  Raise(origin_, INVALID_ARGUMENT, "The setting " + name + " = " + ValueText(value) + " is not " + rule + ".");
}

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

void SettingsCheck::AtLeast(const std::string& name, double value, double minimum) const {
  Holds(std::isfinite(value) && value >= minimum, name, value, "finite and at least " + ValueText(minimum));
}

void SettingsCheck::Below(const std::string& name, double value, double bound) const {
  Holds(value < bound, name, value, "below " + ValueText(bound));
}

void SettingsCheck::AtMost(const std::string& name, double value, double bound) const {
  Holds(value <= bound, name, value, "at most " + ValueText(bound));
}

void SettingsCheck::Within(const std::string& name, double value, double minimum, double maximum) const {
  Holds(minimum <= value && value <= maximum, name, value,
        "within [" + ValueText(minimum) + ", " + ValueText(maximum) + "]");
}

void SettingsCheck::Inside(const std::string& name, double value, double minimum, double maximum) const {
  Holds(minimum < value && value < maximum, name, value,
        "inside (" + ValueText(minimum) + ", " + ValueText(maximum) + ")");
}

void SettingsCheck::Ordered(const std::string& lowerName, double lower, const std::string& upperName,
                            double upper) const {
  Holds(lower < upper, lowerName, lower, "below " + upperName + " = " + ValueText(upper));
}

void SettingsCheck::NotAbove(const std::string& lowerName, double lower, const std::string& upperName,
                             double upper) const {
  Holds(lower <= upper, lowerName, lower, "at most " + upperName + " = " + ValueText(upper));
}

int SettingsCheck::Samples(const std::string& name, double seconds, double sampleRate, SampleRounding rounding) const {
  const double samples = SamplesOf(seconds, sampleRate, rounding);
  // Both bounds are exact doubles; a NaN fails every comparison.
  const bool count = samples >= static_cast<double>(std::numeric_limits<int>::min()) &&
                     samples <= static_cast<double>(std::numeric_limits<int>::max()) && std::trunc(samples) == samples;
  Holds(count, name, seconds, "a count of samples at " + ValueText(sampleRate) + " Hz");
  return static_cast<int>(samples);
}

}  // namespace qumo

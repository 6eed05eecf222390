// qumo::SettingsCheck: the one way a settings record checks itself. A
// record's Validate() is a list of rules, one line per rule:
//
//   const SettingsCheck check("qumo::SwayAnalyzerSettings::Validate()");
//   check.Positive("sampleRate", sampleRate);
//   check.Within("thresholdPercentile", thresholdPercentile, 0.0, 1.0);
//   check.Ordered("lower", lower, "upper", upper);
//
// The first rule broken ends the check with an INVALID_ARGUMENT message,
// logged and thrown without touching any file, whose text names the field,
// its value and the rule: "The setting sampleRate = -1 is not finite and
// above 0.". A NaN breaks every rule; a rule that bounds a value on one side
// only also refuses infinity unless it says otherwise.
//
// A setting in seconds becomes samples by one rule too, SamplesOf, when a run
// starts: the analyser converts its settings once into a derived record that
// its stages read (SettingsCheck::Samples refuses a count that cannot be one).
#pragma once

#include <string>

namespace qumo {

// How a duration becomes samples. Each analyser keeps the rounding its stages
// have always used, so that no count moves.
enum class SampleRounding {
  None,      // seconds x rate as it is: a threshold compared with counts
  Truncate,  // toward zero, as a cast to an integer does
  Floor,
  Ceil,
  HalfAway,  // to the nearest, halves away from zero (std::round)
};

// `seconds` x `sampleRate`, rounded as `rounding` says.
double SamplesOf(double seconds, double sampleRate, SampleRounding rounding);

class SettingsCheck {
 public:
  // `origin`: the full name of the Validate function, the message's
  // origination.
  explicit SettingsCheck(std::string origin);

  // Finite.
  void Finite(const std::string& name, double value) const;
  // Finite and above 0.
  void Positive(const std::string& name, double value) const;
  // Finite and 0 or above.
  void NotNegative(const std::string& name, double value) const;
  // Finite and `minimum` or above (counts: at least 1 step, 2 durations).
  void AtLeast(const std::string& name, double value, double minimum) const;
  // Below `bound`; minus infinity passes.
  void Below(const std::string& name, double value, double bound) const;
  // At most `bound`; minus infinity passes.
  void AtMost(const std::string& name, double value, double bound) const;
  // In the closed range [minimum, maximum].
  void Within(const std::string& name, double value, double minimum, double maximum) const;
  // In the open range (minimum, maximum).
  void Inside(const std::string& name, double value, double minimum, double maximum) const;
  // `lower` below `upper`, the refusal naming the lower field; an infinite
  // upper field passes (no limit).
  void Ordered(const std::string& lowerName, double lower, const std::string& upperName, double upper) const;
  // `lower` at most `upper`, as Ordered otherwise.
  void NotAbove(const std::string& lowerName, double lower, const std::string& upperName, double upper) const;
  // A rule of the record's own: `holds` false refuses `name` with `value`
  // and the rule's text, e.g. "such that its lowest cut-off stays above 0".
  void Holds(bool holds, const std::string& name, double value, const std::string& rule) const;

  // The setting `name`, a duration in seconds, as a whole count of samples at
  // `sampleRate` (SamplesOf). A count that is not finite, not whole or beyond
  // an int is refused by name: "The setting gap = 1e+300 is not a count of
  // samples at 128 Hz.".
  int Samples(const std::string& name, double seconds, double sampleRate, SampleRounding rounding) const;

 private:
  [[noreturn]] void Refuse(const std::string& name, double value, const std::string& rule) const;

  std::string origin_;
};

}  // namespace qumo

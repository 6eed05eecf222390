// The settings checker: each rule passes the values it allows and refuses
// the others (NaN always, infinity where the rule bounds one side only) with
// INVALID_ARGUMENT, the Validate function as origin and a text naming the
// field, its value and the rule.
#include "foundation/settings_check.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "foundation/message.h"
#include "support/thrown_message.h"

namespace qumo {
namespace {

// Comparisons with NaN are false, so a rule written as refusing values beyond a bound would let it
// through. It is therefore among the refused values of every rule below.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();
// Handed to the checker on construction and expected back unchanged as the origin of each refusal.
const char* const kOrigin = "qumo::ExampleSettings::Validate()";

// One rule with its field name and bounds already bound inside apply, so that only the value
// varies. The refusal text belongs to the first entry of refused, so reordering that list means
// changing the text as well.
struct Rule {
  const char* name;
  std::function<void(const SettingsCheck&, double)> apply;
  std::vector<double> passing;
  std::vector<double> refused;
  const char* refusalText;  // for the first refused value
};

TEST(SettingsCheck, EachRulePassesWhatItAllowsAndRefusesTheRestByName) {
  // The values sit on the bounds to separate similar rules: 0.5 passes AtMost but not Below, 0 and
  // 1 pass Within but not Inside, and an equal pair passes NotAbove but not Ordered. Holds gets a
  // condition the caller has already evaluated: 0.3 gives 0.9, which is below 1, while 0.4 gives
  // 1.2. NaN fails there because the comparison itself is false.
  const std::vector<Rule> rules = {
      {"Finite",
       [](const SettingsCheck& c, double v) { c.Finite("gain", v); },
       {0.0, -3.0, 1e300},
       {kNaN, kInfinity, -kInfinity},
       "The setting gain = nan is not finite."},
      {"Positive",
       [](const SettingsCheck& c, double v) { c.Positive("gain", v); },
       {1e-300, 2.5},
       {0.0, -1.0, kInfinity, kNaN},
       "The setting gain = 0 is not finite and above 0."},
      {"NotNegative",
       [](const SettingsCheck& c, double v) { c.NotNegative("gain", v); },
       {0.0, 7.0},
       {-1e-300, kInfinity, kNaN},
       "The setting gain = -1e-300 is not finite and at least 0."},
      {"AtLeast",
       [](const SettingsCheck& c, double v) { c.AtLeast("passes", v, 2); },
       {2.0, 3.0},
       {1.0, kInfinity, kNaN},
       "The setting passes = 1 is not finite and at least 2."},
      {"Below",
       [](const SettingsCheck& c, double v) { c.Below("share", v, 0.5); },
       {0.4999, -kInfinity},
       {0.5, kNaN},
       "The setting share = 0.5 is not below 0.5."},
      {"AtMost",
       [](const SettingsCheck& c, double v) { c.AtMost("share", v, 0.5); },
       {0.5, -kInfinity},
       {0.51, kNaN},
       "The setting share = 0.51 is not at most 0.5."},
      {"Within",
       [](const SettingsCheck& c, double v) { c.Within("quantile", v, 0.0, 1.0); },
       {0.0, 0.5, 1.0},
       {-0.1, 1.1, kNaN},
       "The setting quantile = -0.1 is not within [0, 1]."},
      {"Inside",
       [](const SettingsCheck& c, double v) { c.Inside("share", v, 0.0, 1.0); },
       {0.001, 0.999},
       {0.0, 1.0, kNaN},
       "The setting share = 0 is not inside (0, 1)."},
      {"Ordered",
       [](const SettingsCheck& c, double v) { c.Ordered("lower", v, "upper", 2.0); },
       {1.0, -kInfinity},
       {2.0, 3.0, kNaN},
       "The setting lower = 2 is not below upper = 2."},
      {"NotAbove",
       [](const SettingsCheck& c, double v) { c.NotAbove("lower", v, "upper", 2.0); },
       {2.0, 1.0},
       {2.5, kNaN},
       "The setting lower = 2.5 is not at most upper = 2."},
      {"Holds",
       [](const SettingsCheck& c, double v) { c.Holds(v * 3.0 < 1.0, "start", v, "below a third"); },
       {0.3},
       {0.4, kNaN},
       "The setting start = 0.4 is not below a third."},
  };
  const SettingsCheck check(kOrigin);
  for (const Rule& rule : rules) {
    SCOPED_TRACE(rule.name);
    for (const double value : rule.passing) {
      EXPECT_NO_THROW(rule.apply(check, value)) << value;
    }
    for (std::size_t k = 0; k < rule.refused.size(); ++k) {
      const Message message = testing::ThrownMessage([&] { rule.apply(check, rule.refused[k]); });
      EXPECT_EQ(message.code, INVALID_ARGUMENT) << rule.refused[k];
      EXPECT_EQ(message.origination, kOrigin);
      // The code and the origin are checked for each refused value, the full wording only for the
      // first.
      if (k == 0) {
        EXPECT_EQ(message.specificMessage, rule.refusalText);
      }
    }
  }
}

TEST(SettingsCheck, AnUpperFieldWithoutLimitPassesTheOrder) {
  const SettingsCheck check(kOrigin);
  // An infinite upper field means no limit and is accepted by both order rules, although several
  // other rules refuse infinity. A NaN upper field is refused even though the lower value is fine,
  // and the text then shows both values.
  EXPECT_NO_THROW(check.Ordered("shortest", 0.2, "longest", kInfinity));
  EXPECT_NO_THROW(check.NotAbove("shortest", 0.2, "longest", kInfinity));
  EXPECT_EQ(testing::ThrownMessage([&] { check.Ordered("shortest", 0.2, "longest", kNaN); }).specificMessage,
            "The setting shortest = 0.2 is not below longest = nan.");
}

// Every rounding at a half sample, either sign: 0.375 s at 4 Hz is 1.5
// samples exactly.
TEST(SamplesOf, EachRoundingAtAHalfSample) {
  struct Case {
    SampleRounding rounding;
    double positive;
    double negative;
  };
  // The negative column tells apart modes that agree on the positive one: Truncate and Floor both
  // give 1 for 1.5, but -1 and -2 for -1.5. Likewise Ceil and HalfAway both give 2, then -1 and
  // -2. None keeps the fraction.
  const std::vector<Case> cases = {{SampleRounding::None, 1.5, -1.5},
                                   {SampleRounding::Truncate, 1.0, -1.0},
                                   {SampleRounding::Floor, 1.0, -2.0},
                                   {SampleRounding::Ceil, 2.0, -1.0},
                                   {SampleRounding::HalfAway, 2.0, -2.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.rounding));
    EXPECT_EQ(SamplesOf(0.375, 4.0, c.rounding), c.positive);
    EXPECT_EQ(SamplesOf(-0.375, 4.0, c.rounding), c.negative);
  }
}

TEST(SettingsCheck, ADurationBecomesAWholeCountOfSamplesOrIsRefusedByName) {
  const SettingsCheck check(kOrigin);
  EXPECT_EQ(check.Samples("gap", 0.3, 128.0, SampleRounding::Truncate), 38);  // 38.4
  // Without rounding the product must already be whole: 0.5 s at 128 Hz is exactly 64, whereas
  // 0.375 s at 4 Hz is 1.5 and is refused below.
  EXPECT_EQ(check.Samples("gap", 0.5, 128.0, SampleRounding::None), 64);
  // The largest and smallest 32-bit int are still valid counts. One sample more, 2147483648, is
  // refused in the table below.
  EXPECT_EQ(check.Samples("gap", 2147483647.0, 1.0, SampleRounding::Truncate), 2147483647);
  // The literal 2147483648 does not fit a 32-bit int, so writing the lowest value directly would
  // give a wider type; the subtraction stays within int.
  EXPECT_EQ(check.Samples("gap", -2147483648.0, 1.0, SampleRounding::Truncate), -2147483647 - 1);

  struct Refused {
    double seconds;
    double sampleRate;
    SampleRounding rounding;
    const char* text;
  };
  // The rows cover a product far too large, one just past the int range, a fraction left
  // unrounded, a NaN duration, and a rate that is NaN or infinite. The text quotes the duration
  // and the rate as given, not their product, so a bad rate can be recognised from the message.
  const std::vector<Refused> refused = {
      {1e300, 128.0, SampleRounding::Truncate, "The setting gap = 1e+300 is not a count of samples at 128 Hz."},
      {2147483648.0, 1.0, SampleRounding::Floor, "The setting gap = 2147483648 is not a count of samples at 1 Hz."},
      {0.375, 4.0, SampleRounding::None, "The setting gap = 0.375 is not a count of samples at 4 Hz."},
      {kNaN, 128.0, SampleRounding::Ceil, "The setting gap = nan is not a count of samples at 128 Hz."},
      {0.5, kNaN, SampleRounding::Truncate, "The setting gap = 0.5 is not a count of samples at nan Hz."},
      {0.5, kInfinity, SampleRounding::HalfAway, "The setting gap = 0.5 is not a count of samples at inf Hz."},
  };
  for (const Refused& r : refused) {
    const Message message = testing::ThrownMessage([&] { check.Samples("gap", r.seconds, r.sampleRate, r.rounding); });
    EXPECT_EQ(message.code, INVALID_ARGUMENT) << r.text;
    EXPECT_EQ(message.origination, kOrigin);
    EXPECT_EQ(message.specificMessage, r.text);
  }
}

}  // namespace
}  // namespace qumo

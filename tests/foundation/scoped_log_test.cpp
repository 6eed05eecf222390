#include "foundation/scoped_log.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "support/log_capture.h"

namespace qumo {
namespace {

struct ScopedLogCase {
  const char* what;
  ScopedLog::Label label;
  bool throws;
  const char* leaving;
};

// The leaving line's text is the one log readers search for: each label
// gives its own number of blanks, also when the step fails.
TEST(ScopedLogTest, WritesTheEntryAndTheLeavingLineWithItsLabel) {
  const ScopedLogCase cases[] = {
      {"two blanks", ScopedLog::kTwoBlanks, false, "Leaving  step-name\n"},
      {"one blank", ScopedLog::kOneBlank, false, "Leaving step-name\n"},
      {"two blanks, failed", ScopedLog::kTwoBlanks, true, "Leaving  step-name (failed)\n"},
      {"one blank, failed", ScopedLog::kOneBlank, true, "Leaving step-name (failed)\n"},
  };
  for (const ScopedLogCase& c : cases) {
    SCOPED_TRACE(c.what);
    testing::LogCapture log(2);
    try {
      const ScopedLog scope("step-name", c.label);
      if (c.throws) {
        throw std::runtime_error("step failed");
      }
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(log.Count("Entering step-name\n"), 1);
    EXPECT_EQ(log.Count(c.leaving), 1) << log.Text();
    EXPECT_EQ(log.Count("Leaving"), 1) << log.Text();
  }
}

}  // namespace
}  // namespace qumo

// The step epoch days handed to the heading-rate turn detector.
#include <gtest/gtest.h>

#include <limits>

#include "day_reports/day_report_run.h"
#include "support/log_capture.h"

namespace qumo {
namespace {

// NaN and infinities are left out and the finite steps come back ascending, so {5, NaN, 2, inf, 4}
// gives {2, 4, 5}.
TEST(DayReportStepColumn, FiniteStepsInOrderAndTheDroppedCount) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    arma::vec steps;
    arma::vec expected;
    bool dropped;
  };
  const Case cases[] = {{arma::vec(), arma::vec(), false},
                        {arma::vec{3.0}, arma::vec{3.0}, false},
                        {arma::vec{nan}, arma::vec(), true},
                        {arma::vec{5.0, nan, 2.0, inf, 4.0}, arma::vec{2.0, 4.0, 5.0}, true},
                        {arma::vec{9.0, 1.0}, arma::vec{1.0, 9.0}, false}};
  for (const Case& c : cases) {
    // The trace shows only the length, so the cases holding 3.0 and NaN look alike in a failure.
    SCOPED_TRACE(c.steps.n_elem);
    const testing::LogCapture log(4);
    const arma::vec column = dayreport::StepColumnForTurns(c.steps);
    // The zero tolerance asks for equal values, and approx_equal is also false when the sizes
    // differ.
    EXPECT_TRUE(arma::approx_equal(column, c.expected, "absdiff", 0.0));
    EXPECT_EQ(log.Contains("step epoch days that were not finite"), c.dropped);
  }
}

}  // namespace
}  // namespace qumo

// Gaps in a time base: which steps between samples count as a hole in the
// recording, and the refusal of a segment that holds one.
#include "recording/epoch_days.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "foundation/units.h"
#include "recording/monitor_set.h"
#include "support/monitor_set_fixture.h"
#include "support/recording_writer.h"
#include "support/temp_directory.h"
#include "support/thrown_message.h"

namespace qumo::time {
namespace {

// 128 Hz stamps in microseconds with one step of `step` microseconds after
// sample 9, as epoch days.
arma::vec StampsWithStep(double step) {
  arma::vec microseconds(20);
  double t = 1577836800e6;
  for (arma::uword k = 0; k < microseconds.n_elem; ++k) {
    microseconds(k) = t;
    t += k == 9 ? step : 7812.5;
  }
  return microseconds / kMicrosecondsPerDay;
}

TEST(FindTimeGaps, OnlyStepsLongerThanFiveSamplePeriodsAreGaps) {
  struct Case {
    const char* name;
    double step;  // microseconds after sample 9
    double rate;  // Hz
    std::vector<arma::uword> gaps;
  };
  const double period = 7812.5;
  const std::vector<Case> cases = {
      {"regular", period, 128.0, {}},
      {"a lost sample", 2 * period, 128.0, {}},
      {"five periods", 5 * period, 128.0, {}},
      {"five periods rounded up to whole microseconds", 39063.0, 128.0, {}},
      {"five periods and 5 us", 5 * period + 5.0, 128.0, {9}},
      {"half a second", 0.5e6, 128.0, {9}},
      {"a day", kMicrosecondsPerDay, 128.0, {9}},
      {"a day at 30 Hz", kMicrosecondsPerDay, 30.0, {9}},
      // At 30 Hz five periods are 0.167 s: 128 Hz steps of 39 ms are none.
      {"39 ms at 30 Hz", 5 * period + 5.0, 30.0, {}},
      {"no rate", 0.5e6, 0.0, {}},
      {"rate not a number", 0.5e6, std::numeric_limits<double>::quiet_NaN(), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const arma::uvec found = FindTimeGaps(StampsWithStep(c.step), c.rate);
    EXPECT_EQ(std::vector<arma::uword>(found.begin(), found.end()), c.gaps);
  }
  EXPECT_TRUE(FindTimeGaps(arma::vec{19000.0}, 128.0).is_empty());
  EXPECT_TRUE(FindTimeGaps(arma::vec(), 128.0).is_empty());
}

TEST(RefuseTimeGaps, ASegmentWithAHoleIsRefusedInBothFilesAndOneWithoutPasses) {
  testing::TempDirectory folder;
  testing::Recording recording;
  recording.units = {testing::StillUnit("SI-000001", "Lumbar", 1280)};
  // 0.5 s missing after the first 5 s.
  recording.units[0].gaps = {{640, 500000}};
  const std::shared_ptr<H5::H5File> output = testing::CreateFile(folder, "out.h5");
  const std::shared_ptr<H5::H5File> details = testing::CreateFile(folder, "details.h5");
  monitors::MonitorSet set(testing::WriteAndOpen(folder, "gap.h5", recording), output, details);

  const Message refusal = testing::ThrownMessage([&] { RefuseTimeGaps(set, "caller"); });
  EXPECT_EQ(refusal.code, INVALID_TIMESTAMPS);
  EXPECT_EQ(refusal.origination, "caller");
  EXPECT_NE(refusal.specificMessage.find("jump by 0.5078"), std::string::npos) << refusal.specificMessage;
  EXPECT_NE(refusal.specificMessage.find(" s at 4.992"), std::string::npos) << refusal.specificMessage;
  EXPECT_TRUE(output->nameExists("/Messages/INVALID_TIMESTAMPS"));
  EXPECT_TRUE(details->nameExists("/Messages/INVALID_TIMESTAMPS"));

  // The segment after the hole is evenly sampled.
  set.SetSegmentEpochDayStart(set.GetInitialEpochDay() + 6.0 / kSecondsPerDay);
  EXPECT_NO_THROW(RefuseTimeGaps(set, "caller"));
}

}  // namespace
}  // namespace qumo::time

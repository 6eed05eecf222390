// Wear time: burst removal at its boundaries and the length of a non-wear
// run of zero minutes.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "foundation/message.h"
#include "passive/actigraphy.h"
#include "passive/lumbar_runs.h"
#include "support/motion_simulator_activity.h"
#include "support/thrown_message.h"

namespace qumo {
namespace {

// Minute counts built from runs of (minutes, count).
arma::vec WearMinutes(const std::vector<std::pair<int, double>>& runs) {
  std::vector<double> values;
  // Appends `count` once per minute, so {{5, 100}, {91, 0}, {5, 100}} becomes 101 values; the same
  // helper expands the expected flags.
  for (const auto& [minutes, count] : runs) values.insert(values.end(), static_cast<std::size_t>(minutes), count);
  return arma::vec(values);
}

struct WearCase {
  std::string name;
  // The minutes here must add up to those in `worn`, as both are expanded to one value per minute
  // and compared by index.
  std::vector<std::pair<int, double>> counts;
  // Runs of expected wear flags, (minutes, flag).
  std::vector<std::pair<int, double>> worn;
};

class ActigraphyWearTime : public ::testing::Test {
 protected:
  ActigraphyWearTime()
      : run_(testing::OpenLumbarRecording(testing::ActivityRecording({}), false)), actigraphy_(*run_->set) {}

  // All three axes get the same counts.
  arma::mat Wear(const arma::vec& minutes) {
    actigraphy_.countsPerMinute = arma::repmat(minutes, 1, 3);
    // One entry per row of counts: CalculateWeartime throws INVALID_OBJECT when the two lengths
    // differ.
    actigraphy_.epochDaysCountsPerMinute = arma::vec(minutes.n_elem, arma::fill::zeros);
    actigraphy_.CalculateWeartime();
    return actigraphy_.weartime;
  }

  // Must stay declared before `actigraphy_`, which is built from `*run_->set`; members are built
  // in this order and destroyed in reverse.
  std::unique_ptr<testing::LumbarRun> run_;
  Actigraphy actigraphy_;
};

TEST_F(ActigraphyWearTime, RemovesIsolatedBurstsAndMarksLongZeroRuns) {
  // A removed burst counts as zeros and joins its neighbours: 40 + 1 + 40 = 81 stays within the 90
  // zeros still taken as worn, while 50 + 1 + 50 = 101 exceeds them and all 101 minutes become not
  // worn.
  const std::vector<WearCase> cases = {
      {"one minute within 81 zeros: worn", {{10, 100}, {40, 0}, {1, 5}, {40, 0}, {10, 100}}, {{101, 1}}},
      {"one minute within 101 zeros: not worn",
       {{10, 100}, {50, 0}, {1, 5}, {50, 0}, {10, 100}},
       {{10, 1}, {101, 0}, {10, 1}}},
      {"two adjacent minutes are removed together",
       {{10, 100}, {50, 0}, {2, 5}, {50, 0}, {10, 100}},
       {{10, 1}, {102, 0}, {10, 1}}},
      {"three adjacent minutes are kept",
       {{10, 100}, {100, 0}, {3, 5}, {100, 0}, {10, 100}},
       {{10, 1}, {100, 0}, {3, 1}, {100, 0}, {10, 1}}},
      {"two minutes 20 apart are kept",
       {{10, 100}, {100, 0}, {1, 5}, {19, 0}, {1, 5}, {100, 0}, {10, 100}},
       {{10, 1}, {100, 0}, {21, 1}, {100, 0}, {10, 1}}},
      {"90 zeros: worn", {{5, 100}, {90, 0}, {5, 100}}, {{100, 1}}},
      {"91 zeros: not worn", {{5, 100}, {91, 0}, {5, 100}}, {{5, 1}, {91, 0}, {5, 1}}},
      {"a burst at minute 0 needs only its after-window", {{1, 5}, {100, 0}, {10, 100}}, {{101, 0}, {10, 1}}},
      {"the last three minutes after 30 zeros are removed", {{10, 100}, {90, 0}, {3, 5}}, {{10, 1}, {93, 0}}},
      {"a burst followed by too few zeros at the end is kept",
       {{10, 100}, {100, 0}, {1, 5}, {1, 0}, {1, 5}, {3, 5}},
       {{10, 1}, {100, 0}, {6, 1}}},
  };
  for (const WearCase& c : cases) {
    const arma::mat worn = Wear(WearMinutes(c.counts));
    const arma::vec expected = WearMinutes(c.worn);
    // Stops the test before the loops below could index past the end of either series.
    ASSERT_EQ(worn.n_rows, expected.n_elem) << c.name;
    for (arma::uword axis = 0; axis < 3; ++axis) {
      for (arma::uword k = 0; k < expected.n_elem; ++k) {
        ASSERT_EQ(worn(k, axis), expected(k)) << c.name << ", minute " << k << ", axis " << axis;
      }
    }
  }
}

TEST_F(ActigraphyWearTime, DecidesEachAxisOnItsOwn) {
  // The zeros cover minutes 5 to 124, so minute 60 has 55 zeros before it and 64 after it.
  const arma::vec still = WearMinutes({{5, 100}, {120, 0}, {5, 100}});
  actigraphy_.countsPerMinute = arma::join_rows(still, arma::vec(still.n_elem, arma::fill::value(40.0)), still);
  actigraphy_.countsPerMinute(60, 2) = 7.0;  // a removed burst: z stays not worn
  // Resizes as well as clears, which keeps the length equal to the 130 rows of counts.
  actigraphy_.epochDaysCountsPerMinute.zeros(still.n_elem);
  actigraphy_.CalculateWeartime();
  EXPECT_EQ(actigraphy_.weartime(60, 0), 0.0);
  EXPECT_EQ(actigraphy_.weartime(60, 1), 1.0);
  EXPECT_EQ(actigraphy_.weartime(60, 2), 0.0);
  // Flags are 0 or 1, so a sum equal to the number of minutes means the y axis is worn throughout.
  EXPECT_EQ(arma::accu(actigraphy_.weartime.col(1)), static_cast<double>(still.n_elem));
}

TEST_F(ActigraphyWearTime, EmptyAndMismatchedSeries) {
  EXPECT_EQ(Wear(arma::vec()).n_rows, 0u);
  // An empty series still gives one column per axis.
  EXPECT_EQ(actigraphy_.weartime.n_cols, 3u);
  Wear(WearMinutes({{3, 10}}));
  // Leaves three rows of counts against two epoch days.
  actigraphy_.epochDaysCountsPerMinute.zeros(2);
  EXPECT_EQ(testing::ThrownMessage([&] { actigraphy_.CalculateWeartime(); }).code, INVALID_OBJECT);
  // The three rows come from the successful call before: the throw must leave the earlier result
  // in place.
  EXPECT_EQ(actigraphy_.weartime.n_rows, 3u);
}

}  // namespace
}  // namespace qumo

// Keeping the entries whose flag is set.
#include "foundation/extract_valid.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "foundation/message.h"

namespace qumo {
namespace {

TEST(ExtractValidTest, KeepsFlaggedValuesInOrder) {
  EXPECT_TRUE(ExtractValid(std::vector<int>{}, std::vector<bool>{}).empty());
  EXPECT_EQ(ExtractValid(std::vector<int>{4, 5, 6}, {false, true, true}), (std::vector<int>{5, 6}));
  const std::vector<std::vector<double>> lists{{1.0, 2.0}, {3.0}};
  EXPECT_EQ(ExtractValid(lists, {true, false}), (std::vector<std::vector<double>>{{1.0, 2.0}}));
}

// A list handed over is moved from, not copied: values that cannot be copied
// are kept in order, the dropped ones stay behind.
TEST(ExtractValidTest, ListHandedOverIsMovedFrom) {
  std::vector<std::unique_ptr<int>> owners;
  for (int i = 0; i < 4; ++i) {
    owners.push_back(std::make_unique<int>(i));
  }
  const std::vector<std::unique_ptr<int>> kept = ExtractValid(std::move(owners), {true, false, false, true});
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(*kept[0], 0);
  EXPECT_EQ(*kept[1], 3);
  try {
    ExtractValid(std::vector<std::unique_ptr<int>>(3), {true, false});
    FAIL() << "no exception";
  } catch (const Message& thrown) {
    EXPECT_EQ(thrown.code, INVALID_ARGUMENT);
  }
}

TEST(ExtractValidTest, LengthMismatchThrowsInvalidArgument) {
  try {
    ExtractValid(std::vector<unsigned int>{1, 2, 3}, {true, false});
    FAIL() << "no exception";
  } catch (const Message& thrown) {
    EXPECT_EQ(thrown.code, INVALID_ARGUMENT);
    EXPECT_EQ(thrown.origination, "qumo::ExtractValid(const std::vector<T> &v,const std::vector<bool> &valid)");
    EXPECT_EQ(thrown.specificMessage, "Assertion check failed.");
  }
}

}  // namespace
}  // namespace qumo

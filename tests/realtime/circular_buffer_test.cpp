/*
 * Exercises a fixed-capacity buffer that drops its oldest value once full, with position 0 the
 * oldest value held and Newest the last one pushed.
 */
#include "realtime/circular_buffer.h"

#include <gtest/gtest.h>

#include "foundation/message.h"

namespace qumo::realtime {
namespace {

TEST(CircularBuffer, KeepsTheNewestValuesOldestFirst) {
  CircularBuffer<int> buffer(3);
  for (int v = 1; v <= 5; ++v) {
    buffer.PushBack(v);
  }
  ASSERT_EQ(buffer.size(), 3u);
  EXPECT_TRUE(buffer.full());
  EXPECT_EQ(buffer.At(0), 3);
  EXPECT_EQ(buffer.At(2), 5);
  EXPECT_EQ(buffer.Newest(), 5);
}

TEST(CircularBuffer, CapacityZeroIgnoresAppends) {
  CircularBuffer<double> buffer(0);
  buffer.PushBack(1.0);
  EXPECT_TRUE(buffer.empty());
}

TEST(CircularBuffer, ReadsOutsideTheHeldValuesRaiseInvalidObject) {
  CircularBuffer<double> buffer(4);
  buffer.PushBack(1.0);
  // One value is held, so just position 0 can be read: 1 lies past the held values although the
  // capacity is 4.
  for (long long position : {-1LL, 1LL, 4LL}) {
    try {
      buffer.At(position);
      ADD_FAILURE() << position;
    } catch (const Message& m) {
      EXPECT_EQ(m.code, INVALID_OBJECT);
    }
  }
  CircularBuffer<double> empty(2);
  EXPECT_THROW(empty.Newest(), Message);
}

}  // namespace
}  // namespace qumo::realtime

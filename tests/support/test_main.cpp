// Entry point of every test executable: the library logs only errors unless a
// test configures otherwise, so test output stays readable.
#include <gtest/gtest.h>

#include "foundation/logging.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  qumo::Logging::InitError();
  return RUN_ALL_TESTS();
}

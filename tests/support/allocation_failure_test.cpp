// The test executables' allocators reach the allocations the library (a
// shared library) makes, fail the armed one only, and keep the contracts of
// their forms.
#include "support/allocation_failure.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <vector>

#include "foundation/message.h"
#include "numeric/calculus.h"

namespace qumo::testing {
namespace {

// A message is configured inside the library, from its table of long texts.
void ConfigureMessage() { const Message message(INVALID_FILE); }

TEST(AllocationFailure, ReachesTheAllocationsOfTheLibrary) {
  ConfigureMessage();
  const std::uint64_t before = AllocationCount();
  ConfigureMessage();
  const std::uint64_t made = AllocationCount() - before;
  EXPECT_GT(made, 0u);
  for (std::uint64_t nth : {std::uint64_t{1}, made}) {
    SCOPED_TRACE(nth);
    const FailingAllocation failing(nth);
    EXPECT_THROW(ConfigureMessage(), std::bad_alloc);
    EXPECT_TRUE(failing.Failed());
  }
  EXPECT_NO_THROW(ConfigureMessage()) << "a failure fails once";
}

// The library's Armadillo code takes its element storage through the
// executable's replacement too.
TEST(AllocationFailure, ReachesTheArrayStorageOfTheLibrary) {
  const arma::vec x = arma::linspace<arma::vec>(0.0, 1.0, 1000);
  const std::uint64_t before = AllocationCount();
  EXPECT_EQ(CumTrapz(x).n_elem, x.n_elem - 1);
  EXPECT_GT(AllocationCount(), before);
  const FailingAllocation failing(1);
  EXPECT_THROW(CumTrapz(x), std::bad_alloc);
  EXPECT_TRUE(failing.Failed());
}

TEST(AllocationFailure, FailsOnlyTheArmedAllocationWhileArmed) {
  {
    const FailingAllocation failing(3);
    void* first = ::operator new(8);
    void* second = ::operator new[](8);
    EXPECT_FALSE(failing.Failed());
    EXPECT_EQ(::operator new(8, std::nothrow), nullptr) << "the nothrow form answers nullptr";
    EXPECT_TRUE(failing.Failed());
    ::operator delete(first);
    ::operator delete[](second);
  }
  { const FailingAllocation disarmed(2); }
  void* aligned = ::operator new (64, std::align_val_t{64});
  void* next = ::operator new(8);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(aligned) % 64, 0u);
  ::operator delete (aligned, std::align_val_t{64});
  ::operator delete(next);
}

TEST(AllocationFailure, SpreadsFailuresOverTheWork) {
  int runs = 0;
  const auto work = [&runs] {
    for (int i = 0; i < 8; ++i) {
      ::operator delete(::operator new(16));
    }
    ++runs;
  };
  const std::vector<std::uint64_t> points = AllocationsSpreadOver(work);
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(points, (std::vector<std::uint64_t>{3, 5, 7}));
}

}  // namespace
}  // namespace qumo::testing

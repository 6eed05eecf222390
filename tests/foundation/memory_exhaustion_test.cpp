// Allocation failures are counted per thread; while a watch lasts, a failed
// operator new is noted before std::bad_alloc is thrown, a new-handler of the
// caller's decides instead, and the handler that was there comes back.
#include "foundation/memory_exhaustion.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/address_space_limit.h"
#include "support/allocation_failure.h"
#include "support/build_variant.h"

namespace qumo {
namespace {

// Called as a function, not through a new-expression, which the compiler may
// leave out.
void AllocateAndRelease() { ::operator delete(::operator new(64)); }

// The new-handler of a caller: counts its calls, and either returns (as one
// that freed memory) or throws.
std::atomic<int> handlerCalls{0};
std::atomic<bool> handlerGivesUp{false};
void CallersHandler() {
  ++handlerCalls;
  if (handlerGivesUp) {
    throw std::bad_alloc();
  }
}

// Puts the new-handler found at the start back at the end of a test.
class KeepsNewHandler : public ::testing::Test {
 protected:
  void TearDown() override { std::set_new_handler(earlier_); }

 private:
  std::new_handler earlier_ = std::get_new_handler();
};

using MemoryExhaustionWatchTest = KeepsNewHandler;

TEST_F(MemoryExhaustionWatchTest, NotesAFailedAllocationBeforeItIsThrownAndPutsTheEarlierHandlerBack) {
  std::set_new_handler(nullptr);
  const std::uint64_t before = MemoryExhaustionCount();
  {
    const testing::FailingAllocation failing(1);
    EXPECT_THROW(AllocateAndRelease(), std::bad_alloc);
    ASSERT_TRUE(failing.Failed());
  }
  EXPECT_EQ(MemoryExhaustionCount(), before) << "without a watch nothing notes it";
  {
    const MemoryExhaustionWatch watch;
    EXPECT_NE(std::get_new_handler(), nullptr);
    const testing::FailingAllocation failing(1);
    EXPECT_THROW(AllocateAndRelease(), std::bad_alloc);
    ASSERT_TRUE(failing.Failed());
    EXPECT_EQ(MemoryExhaustionCount(), before + 1);
    AllocateAndRelease();
    EXPECT_EQ(MemoryExhaustionCount(), before + 1) << "an allocation that succeeds notes nothing";
  }
  EXPECT_EQ(std::get_new_handler(), nullptr);
}

TEST_F(MemoryExhaustionWatchTest, AHandlerOfTheCallersDecides) {
  std::set_new_handler(CallersHandler);
  const std::uint64_t before = MemoryExhaustionCount();
  {
    const MemoryExhaustionWatch watch;
    handlerCalls = 0;
    handlerGivesUp = false;
    {
      // It frees memory and returns: the allocation is tried again and
      // succeeds, and nothing failed.
      const testing::FailingAllocation failing(1);
      AllocateAndRelease();
      EXPECT_TRUE(failing.Failed());
    }
    EXPECT_EQ(handlerCalls, 1);
    EXPECT_EQ(MemoryExhaustionCount(), before);
    handlerGivesUp = true;
    {
      const testing::FailingAllocation failing(1);
      EXPECT_THROW(AllocateAndRelease(), std::bad_alloc);
    }
    EXPECT_EQ(handlerCalls, 2);
    EXPECT_EQ(MemoryExhaustionCount(), before + 1);
  }
  EXPECT_EQ(std::get_new_handler(), CallersHandler);
}

// Overlapping watches (runs on two threads) keep the handler until the last
// ends; each thread is charged with its own failures only.
TEST_F(MemoryExhaustionWatchTest, WatchesOverlapAndEachThreadCountsItsOwnFailures) {
  std::set_new_handler(nullptr);
  const std::uint64_t before = MemoryExhaustionCount();
  auto first = std::make_unique<MemoryExhaustionWatch>();
  std::promise<void> secondStarted;
  std::promise<void> firstEnded;
  std::future<std::uint64_t> other = std::async(std::launch::async, [&] {
    const MemoryExhaustionWatch second;
    secondStarted.set_value();
    firstEnded.get_future().wait();
    const std::uint64_t otherBefore = MemoryExhaustionCount();
    const testing::FailingAllocation failing(1);
    try {
      AllocateAndRelease();
    } catch (const std::bad_alloc&) {
    }
    return MemoryExhaustionCount() - otherBefore;
  });
  secondStarted.get_future().wait();
  first.reset();
  firstEnded.set_value();
  EXPECT_EQ(other.get(), 1u) << "noted while the second watch lasted";
  EXPECT_EQ(MemoryExhaustionCount(), before) << "the other thread's failure is not this thread's";
  EXPECT_EQ(std::get_new_handler(), nullptr);
}

TEST(MemoryExhaustion, OnlyStdBadAllocIsNotedByAHandlerThatMayNotThrow) {
  const std::uint64_t before = MemoryExhaustionCount();
  EXPECT_FALSE(NoteIfMemoryExhaustion()) << "outside a handler";
  try {
    throw std::runtime_error("not memory");
  } catch (...) {
    EXPECT_FALSE(NoteIfMemoryExhaustion());
  }
  EXPECT_EQ(MemoryExhaustionCount(), before);
  try {
    throw std::bad_alloc();
  } catch (...) {
    EXPECT_TRUE(NoteIfMemoryExhaustion());
  }
  EXPECT_EQ(MemoryExhaustionCount(), before + 1);
}

TEST(MemoryExhaustion, AFailureCaughtAfterANotedExhaustionBecomesStdBadAlloc) {
  const std::uint64_t before = MemoryExhaustionCount();
  EXPECT_NO_THROW(ThrowIfExhaustedSince(before));
  NoteMemoryExhaustion();
  EXPECT_THROW(ThrowIfExhaustedSince(before), std::bad_alloc);
  EXPECT_NO_THROW(ThrowIfExhaustedSince(before + 1));
}

// A string stream swallows the std::bad_alloc of the line it grows and only
// goes bad; a parser that asks afterwards never takes the text it read for
// the whole of it.
TEST(MemoryExhaustion, AStreamThatLostAnAllocationIsNotTakenForTheWholeText) {
  std::istringstream lines(std::string(4096, 'x') + "\nsecond line\n");
  std::string line;
  {
    const testing::FailingAllocation failing(1);
    EXPECT_NO_THROW(std::getline(lines, line));
    ASSERT_TRUE(failing.Failed());
  }
  EXPECT_THROW(ThrowIfStreamWentBad(lines), std::bad_alloc);

  std::istringstream whole("first line\nsecond line\n");
  while (std::getline(whole, line)) {
  }
  EXPECT_NO_THROW(ThrowIfStreamWentBad(whole)) << "the end of a text is not a failure";
}

// A failure after which the process cannot go on is noted as any other; it
// ends only a process that ends on exhaustion (a program's), by its ending,
// as do a fault or the process's exit on a thread that noted an allocation
// failure. Each case runs in a child process, which ends with 7 when its
// ending is called.
TEST(MemoryExhaustion, OnlyAProcessThatEndsOnExhaustionIsEndedByOne) {
  struct EndingCase {
    const char* name;
    bool endsOnExhaustion;
    std::function<void()> then;
    int status;
  };
  const auto onAnotherThread = [](const std::function<void()>& work) { std::thread(work).join(); };
  const EndingCase cases[] = {
      {"an unrecoverable exhaustion in a host's process", false, [] { NoteUnrecoverableMemoryExhaustion(); }, 0},
      {"an unrecoverable exhaustion", true, [] { NoteUnrecoverableMemoryExhaustion(); }, 7},
      {"a fault's check on a thread that ran out of memory", true,
       [] {
         NoteMemoryExhaustion();
         EndIfThisThreadRanOutOfMemory();
       },
       7},
      {"a fault's check on a thread that did not", true,
       [&] { onAnotherThread([] { EndIfThisThreadRanOutOfMemory(); }); }, 0},
      {"a fault's check in a host's process", false,
       [] {
         NoteMemoryExhaustion();
         EndIfThisThreadRanOutOfMemory();
       },
       0},
      {"the exit of a thread that ran out of memory", true,
       [&] {
         onAnotherThread([] {
           NoteMemoryExhaustion();
           std::exit(3);
         });
       },
       7},
      {"the exit of a thread that did not", true, [&] { onAnotherThread([] { std::exit(3); }); }, 3},
  };
  for (const EndingCase& c : cases) {
    SCOPED_TRACE(c.name);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (c.endsOnExhaustion) {
        EndProcessOnExhaustion([]() noexcept { _exit(7); });
      }
      if (ProcessEndsOnExhaustion() != c.endsOnExhaustion) {
        _exit(100);
      }
      c.then();
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), c.status) << "7: ended by the ending; 100: the ending was not as set";
  }
}

// A destructor that allocates and may not throw, as a JSON tree's does: the
// process ends if it finds no memory while an exhaustion unwinds.
struct AllocatesWhenDestroyed {
  ~AllocatesWhenDestroyed() {
    std::vector<char> stack;
    stack.reserve(4096);
  }
};

// Takes every block the C library's allocator can still give, largest first;
// operator new, and so the new-handler, is not involved.
void TakeEveryBlock() {
  for (std::size_t bytes = std::size_t{1} << 20; bytes >= 16; bytes /= 2) {
    while (std::malloc(bytes) != nullptr) {
    }
  }
}

// With no memory left at all, the unwinding of the exhaustion finds the
// memory a destructor on its way needs: the watch handed its reserve back.
TEST(MemoryExhaustion, TheUnwindingOfAnExhaustionFindsMemory) {
  if (testing::SanitizedBuild()) {
    GTEST_SKIP() << "the sanitizers' runtime needs an unlimited address space";
  }
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const MemoryExhaustionWatch watch;
    if (!testing::LeaveOnlyMemory(0)) {
      _exit(2);
    }
    TakeEveryBlock();
    try {
      const AllocatesWhenDestroyed onTheWay;
      AllocateAndRelease();
    } catch (const std::bad_alloc&) {
      _exit(0);
    }
    _exit(3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2: no limit could be set; 3: the allocation did not fail";
}

}  // namespace
}  // namespace qumo

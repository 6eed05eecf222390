// The HDF5 library's own allocators, watched: one that finds no memory is
// handed to the ending a run puts in place before the library sees the
// null, so that the library never goes on after it.
#include <H5Cpp.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>

#include "foundation/memory_exhaustion.h"
#include "support/address_space_limit.h"
#include "support/build_variant.h"
#include "support/temp_directory.h"

namespace qumo {
namespace {

// How the child below ended.
enum LibraryOutcome { kEnded = 0, kCreated, kRefused, kNoLimit };

void EndTheChild() noexcept { _exit(kEnded); }

// A child whose every block of memory is taken creates an HDF5 file: the
// library's first allocation that finds no memory reaches the ending in
// place, with the library's error handling switched off, so that nothing
// else could have called it. Without the watch the library goes on with the
// null (it crashes in H5AC_create) or refuses the call.
TEST(HdfLibraryAllocations, AFailedAllocationOfTheLibraryEndsBeforeItGoesOn) {
  if (testing::SanitizedBuild()) {
    GTEST_SKIP() << "the sanitizers' runtime needs an unlimited address space";
  }
  const testing::TempDirectory folder;
  const std::string path = folder.File("new.h5");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    SetExhaustionEnding(EndTheChild);
    if (!testing::LeaveOnlyMemory(0)) {
      _exit(kNoLimit);
    }
    for (std::size_t bytes = std::size_t{1} << 20; bytes >= 16; bytes /= 2) {
      while (std::malloc(bytes) != nullptr) {
      }
    }
    const hid_t created = H5Fcreate(path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
    _exit(created < 0 ? kRefused : kCreated);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), kEnded) << "1: created; 2: refused without the ending; 3: no limit";
}

}  // namespace
}  // namespace qumo

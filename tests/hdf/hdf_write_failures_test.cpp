#include "hdf/hdf_write_failures.h"

#include <H5Cpp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <armadillo>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/memory_exhaustion.h"
#include "foundation/new_file.h"
#include "hdf/hdf_datasets.h"
#include "hdf/hdf_file.h"
#include "support/spawned_program.h"
#include "support/temp_directory.h"

namespace qumo::hdf {
namespace {

// How often the ending a run puts in place was called.
int endingCalls = 0;
void CountEnding() noexcept { ++endingCalls; }

// The error stack of a failed HDF5 call, pushed innermost (the cause) first,
// handed to the handler a watch puts in place: a call whose cause is an
// allocation of the library's own, whichever part of the library reports
// it, is noted as memory exhaustion, once, and the ending of the run that
// holds the process is called (the library cannot be trusted to go on); an
// allocation entry above another cause (the library also says "file
// allocation failed" of file space) is not. While a run holds the process,
// a failure of another name that follows a failed allocation of the C
// library (errno ENOMEM) is the same; outside a run errno says nothing.
TEST(WriteFailureWatchTest, ACallThatFailedToAllocateIsNotedAsMemoryExhaustion) {
  using Entry = std::pair<hid_t, hid_t>;  // major, minor
  struct StackCase {
    const char* name;
    std::vector<Entry> innermostFirst;
    int errorBefore;  // errno when the call failed
    bool running;     // whether a run's ending is in place
    std::uint64_t noted;
  };
  const StackCase cases[] = {
      {"allocation", {{H5E_RESOURCE, H5E_CANTALLOC}}, 0, true, 1},
      {"allocation outside a run", {{H5E_RESOURCE, H5E_CANTALLOC}}, 0, false, 1},
      {"a property list's allocation", {{H5E_PLIST, H5E_CANTALLOC}, {H5E_PLIST, H5E_CANTCOPY}}, 0, true, 1},
      {"no space, reported up through the pipeline and the data set",
       {{H5E_RESOURCE, H5E_NOSPACE}, {H5E_PLINE, H5E_READERROR}, {H5E_DATASET, H5E_READERROR}},
       0,
       true,
       1},
      {"a refused write below a file allocation",
       {{H5E_IO, H5E_WRITEERROR}, {H5E_RESOURCE, H5E_CANTALLOC}},
       0,
       true,
       0},
      {"another cause", {{H5E_DATASET, H5E_CANTINIT}}, 0, true, 0},
      {"another cause after a failed allocation", {{H5E_SLIST, H5E_CANTINSERT}}, ENOMEM, true, 1},
      {"another cause after a failed allocation, outside a run", {{H5E_SLIST, H5E_CANTINSERT}}, ENOMEM, false, 0},
  };
  const WriteFailureWatch watch;
  H5E_auto2_t handler = nullptr;
  void* data = nullptr;
  ASSERT_GE(H5Eget_auto2(H5E_DEFAULT, &handler, &data), 0);
  ASSERT_NE(handler, nullptr);
  for (const StackCase& c : cases) {
    SCOPED_TRACE(c.name);
    const hid_t stack = H5Ecreate_stack();
    for (const Entry& entry : c.innermostFirst) {
      H5Epush2(stack, __FILE__, "test", __LINE__, H5E_ERR_CLS, entry.first, entry.second, "failed");
    }
    const ExhaustionEnding earlier = SetExhaustionEnding(c.running ? CountEnding : nullptr);
    endingCalls = 0;
    const std::uint64_t before = MemoryExhaustionCount();
    errno = c.errorBefore;
    handler(stack, data);
    SetExhaustionEnding(earlier);
    EXPECT_EQ(MemoryExhaustionCount() - before, c.noted);
    EXPECT_EQ(endingCalls, c.running ? static_cast<int>(c.noted) : 0);
    H5Eclose_stack(stack);
  }
  errno = 0;
  TakeWriteFailures();
}

// The descriptors this process holds open, and how many of them hold a
// removed file.
struct OpenDescriptors {
  std::size_t count = 0;
  std::size_t removed = 0;
};

OpenDescriptors DescriptorsNow() {
  OpenDescriptors now;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++now.count;
    std::error_code error;
    const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
    now.removed += target.find(" (deleted)") != std::string::npos ? 1 : 0;
  }
  return now;
}

// Files of a run that a file-size limit (its signal ignored, as the
// programs ignore it) did not let grow, as a run leaves them: removed, and
// given up (AbandonFile), also while a data set of the file is still held,
// or closed by CloseFile, the limit still in place. Each gives its descriptor and
// its space back, and nothing crashes later: neither a later file nor the
// HDF5 library's clean-up when the process exits.
TEST(AbandonedFiles, AFileThatCouldNotBeWrittenGivesItsDescriptorAndSpaceBack) {
  enum class End { kAbandoned, kAbandonedWhileADataSetIsHeld, kClosed };
  testing::TempDirectory folder;
  const pid_t child = fork();
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    const WriteFailureWatch watch;
    const OpenDescriptors before = DescriptorsNow();
    int failures = 0;
    for (int round = 0; round < 3; ++round) {
      for (const End end : {End::kAbandoned, End::kAbandonedWhileADataSetIsHeld, End::kClosed}) {
        const std::string path = folder.File("refused.h5");
        const int descriptor = CreateNewFile(path);
        std::shared_ptr<H5::H5File> file = H5OpenRunFile(path, descriptor);
        rlimit earlier{};
        getrlimit(RLIMIT_FSIZE, &earlier);
        const rlimit limited{64 * 1024, earlier.rlim_max};
        setrlimit(RLIMIT_FSIZE, &limited);
        try {
          WriteH5DataSet(file, "/large", arma::vec(arma::randu(100000)));
        } catch (...) {
        }
        failures |= AnyWriteFailure() ? 0 : 1;
        TakeWriteFailures();
        std::unique_ptr<H5::DataSet> held;
        if (end == End::kAbandonedWhileADataSetIsHeld) {
          held = std::make_unique<H5::DataSet>(file->openDataSet("/large"));
        }
        unlink(path.c_str());
        close(descriptor);
        // Still under the limit, as a disk stays full.
        if (end == End::kClosed) {
          CloseFile(file);
        } else {
          AbandonFile(file);
        }
        held.reset();
        file.reset();
        setrlimit(RLIMIT_FSIZE, &earlier);
        const OpenDescriptors after = DescriptorsNow();
        failures |= after.count == before.count ? 0 : 2;
        failures |= after.removed == 0 ? 0 : 4;
      }
    }
    // A file after them is written and read back as any other.
    std::shared_ptr<H5::H5File> later = H5OpenFile(folder.File("later.h5"), H5F_ACC_RDWR);
    WriteH5DataSet(later, "/values", arma::vec{1.0, 2.0});
    CloseFile(later);
    later = H5OpenFile(folder.File("later.h5"), H5F_ACC_RDONLY);
    failures |= later->openDataSet("/values").getSpace().getSimpleExtentNpoints() == 2 ? 0 : 8;
    // Through the clean-up at exit.
    exit(failures);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // 1: no refused write noted; 2: a descriptor left open; 4: a removed file
  // held open; 8: a later file not written.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << testing::DescribeWaitStatus(status);
}

}  // namespace
}  // namespace qumo::hdf

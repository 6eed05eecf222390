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
#include "hdf/hdf_memory_exhaustion.h"
#include "support/spawned_program.h"
#include "support/temp_directory.h"

namespace qumo::hdf {
namespace {

// What the handler a watch puts in place made of a failed call, in a child
// process's exit status (the HDF5 library's lost trust lasts for the
// process): 1 memory exhaustion noted, 2 the HDF5 library no longer
// trusted, 4 the call failed for the file.
enum Judged { kNothing = 0, kExhaustion = 1, kUntrusted = 2, kForTheFile = 4 };

// The error stack of a failed HDF5 call, pushed innermost (the cause) first,
// handed to the handler a watch puts in place: a call whose cause is an
// allocation of the library's own, whichever part of the library reports
// it, is noted as memory exhaustion, once, and the HDF5 library of the
// process is not trusted from then on; an allocation entry above another
// cause (the library also says "file allocation failed" of file space) is
// not. After a request no sound file makes (nothing at all, or more than
// the machine holds), the failed allocation is the file's. The C library's
// errno says nothing: a failure of another name after a failed malloc is
// not the library's exhaustion.
TEST(WriteFailureWatchTest, ACallThatFailedToAllocateIsNotedAsMemoryExhaustionInsideTheHdfLibrary) {
  using Entry = std::pair<hid_t, hid_t>;  // major, minor
  constexpr std::size_t kNoSize = 0;
  constexpr std::size_t kMoreThanAnyMachine = ~std::size_t{0};
  constexpr std::size_t kSound = 4096;  // no request of the library before the call
  struct StackCase {
    const char* name;
    std::vector<Entry> innermostFirst;
    std::size_t refusedRequest;  // kSound: none
    int errorBefore;             // errno when the call failed
    int judged;
  };
  const StackCase cases[] = {
      {"allocation", {{H5E_RESOURCE, H5E_CANTALLOC}}, kSound, 0, kExhaustion | kUntrusted},
      {"a property list's allocation",
       {{H5E_PLIST, H5E_CANTALLOC}, {H5E_PLIST, H5E_CANTCOPY}},
       kSound,
       0,
       kExhaustion | kUntrusted},
      {"no space, reported up through the pipeline and the data set",
       {{H5E_RESOURCE, H5E_NOSPACE}, {H5E_PLINE, H5E_READERROR}, {H5E_DATASET, H5E_READERROR}},
       kSound,
       0,
       kExhaustion | kUntrusted},
      {"a refused write below a file allocation",
       {{H5E_IO, H5E_WRITEERROR}, {H5E_RESOURCE, H5E_CANTALLOC}},
       kSound,
       0,
       kNothing},
      {"another cause", {{H5E_DATASET, H5E_CANTINIT}}, kSound, 0, kNothing},
      {"another cause after a failed malloc", {{H5E_SLIST, H5E_CANTINSERT}}, kSound, ENOMEM, kNothing},
      {"an allocation of nothing", {{H5E_RESOURCE, H5E_CANTALLOC}}, kNoSize, 0, kForTheFile},
      {"an allocation beyond the machine", {{H5E_RESOURCE, H5E_CANTALLOC}}, kMoreThanAnyMachine, 0, kForTheFile},
  };
  for (const StackCase& c : cases) {
    SCOPED_TRACE(c.name);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const WriteFailureWatch watch;
      H5E_auto2_t handler = nullptr;
      void* data = nullptr;
      if (H5Eget_auto2(H5E_DEFAULT, &handler, &data) < 0 || handler == nullptr) {
        _exit(100);
      }
      const hid_t stack = H5Ecreate_stack();
      for (const Entry& entry : c.innermostFirst) {
        H5Epush2(stack, __FILE__, "test", __LINE__, H5E_ERR_CLS, entry.first, entry.second, "failed");
      }
      if (c.refusedRequest != kSound) {
        JudgeHdfAllocation(nullptr, c.refusedRequest);
      }
      const std::uint64_t before = MemoryExhaustionCount();
      errno = c.errorBefore;
      handler(stack, data);
      _exit((MemoryExhaustionCount() != before ? kExhaustion : 0) | (HdfLibraryTrusted() ? 0 : kUntrusted) |
            (TakeCallFailedForTheFile() ? kForTheFile : 0));
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << testing::DescribeWaitStatus(status);
    EXPECT_EQ(WEXITSTATUS(status), c.judged) << "1: exhaustion; 2: untrusted; 4: for the file";
  }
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

// The HDF5 library's error handling while this library calls it: its own
// handler, quiet, in place only while a call of the library lasts, the
// thread's own handling back after each; refused writes noted only for a
// run's own calls, and dropped when the run's call ends.
#include "hdf/hdf_library_calls.h"

#include <H5Cpp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <armadillo>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/memory_exhaustion.h"
#include "hdf/hdf_datasets.h"
#include "hdf/hdf_file.h"
#include "hdf/hdf_memory_exhaustion.h"
#include "hdf/hdf_write_failures.h"
#include "support/spawned_program.h"
#include "support/temp_directory.h"

namespace qumo::hdf {
namespace {

// What the handler of the library's calls made of a failed call, in a child
// process's exit status (the HDF5 library's lost trust lasts for the
// process): 1 memory exhaustion noted, 2 the HDF5 library no longer
// trusted, 4 the call failed for the file.
enum Judged { kNothing = 0, kExhaustion = 1, kUntrusted = 2, kForTheFile = 4 };

// The error stack of a failed HDF5 call, pushed innermost (the cause) first,
// handed to the handler of the library's calls: a call whose cause is an
// allocation of the library's own, whichever part of the library reports
// it, is noted as memory exhaustion, once, and the HDF5 library of the
// process is not trusted from then on; an allocation entry above another
// cause (the library also says "file allocation failed" of file space) is
// not. After a request no sound file makes (nothing at all, or more than
// the machine holds), the failed allocation is the file's. The C library's
// errno says nothing: a failure of another name after a failed malloc is
// not the library's exhaustion.
TEST(LibraryCalls, ACallThatFailedToAllocateIsNotedAsMemoryExhaustionInsideTheHdfLibrary) {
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
      const LibraryCall call;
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

// A handler of the caller's own, counting the failed calls it is given.
int callersFailures = 0;
herr_t CountCallersFailure(hid_t, void*) {
  ++callersFailures;
  return 0;
}

// A failed call of the library's own (a look for a missing group) reaches
// only the library's handler, and a failed call of the caller's own, on the
// same thread right after, reaches the caller's: on the thread that set it,
// and on another thread, whose handling (the HDF5 library's printing, by
// default) is as it was after the library's calls there too.
TEST(LibraryCalls, TheThreadsOwnHandlingIsBackAfterEachCallOfTheLibrary) {
  testing::TempDirectory folder;
  std::shared_ptr<H5::H5File> file = H5OpenFile(folder.File("own.h5"), H5F_ACC_RDWR);
  H5E_auto2_t earlier = nullptr;
  void* earlierData = nullptr;
  H5Eget_auto2(H5E_DEFAULT, &earlier, &earlierData);
  int data = 0;
  H5Eset_auto2(H5E_DEFAULT, CountCallersFailure, &data);
  callersFailures = 0;
  EXPECT_FALSE(H5LinkExists(file, "/missing", "member"));
  EXPECT_EQ(callersFailures, 0) << "the library's own failed call reached the caller's handler";
  EXPECT_LT(H5Gopen2(file->getId(), "/missing", H5P_DEFAULT), 0);
  EXPECT_EQ(callersFailures, 1) << "the caller's own failed call did not reach its handler";
  H5E_auto2_t now = nullptr;
  void* nowData = nullptr;
  H5Eget_auto2(H5E_DEFAULT, &now, &nowData);
  EXPECT_EQ(now, CountCallersFailure);
  EXPECT_EQ(nowData, &data);
  H5Eset_auto2(H5E_DEFAULT, earlier, earlierData);

  std::thread another([&] {
    H5E_auto2_t before = nullptr;
    void* beforeData = nullptr;
    H5Eget_auto2(H5E_DEFAULT, &before, &beforeData);
    EXPECT_FALSE(H5LinkExists(file, "/missing", "member"));
    H5E_auto2_t after = nullptr;
    void* afterData = nullptr;
    H5Eget_auto2(H5E_DEFAULT, &after, &afterData);
    EXPECT_EQ(after, before);
    EXPECT_EQ(afterData, beforeData);
  });
  another.join();
  CloseFile(file);
}

// Writes a file-size limit refuses (its signal ignored, as the programs
// ignore it), in a child process: noted only within a run's own call, and
// none left once that call ends, so that nothing accumulates for nobody.
TEST(LibraryCalls, RefusedWritesAreNotedOnlyForARunsOwnCall) {
  testing::TempDirectory folder;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limited{64 * 1024, RLIM_INFINITY};
    const auto refusedWrite = [&](const std::string& name) {
      std::shared_ptr<H5::H5File> file = H5OpenWrittenFile(folder.File(name));
      setrlimit(RLIMIT_FSIZE, &limited);
      try {
        WriteH5DataSet(file, "/large", arma::vec(arma::randu(100000)));
        CloseFile(file);
      } catch (...) {
      }
      const rlimit none{RLIM_INFINITY, RLIM_INFINITY};
      setrlimit(RLIMIT_FSIZE, &none);
    };
    int failures = 0;
    refusedWrite("outside.h5");
    failures |= AnyWriteFailure() ? 1 : 0;
    {
      const LibraryCall run(true);
      refusedWrite("run.h5");
      failures |= AnyWriteFailure() ? 0 : 2;
    }
    failures |= AnyWriteFailure() ? 4 : 0;
    _exit(failures);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // 1: a refused write outside a run was noted; 2: one of the run's was not;
  // 4: the run's were left noted after its call ended.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << testing::DescribeWaitStatus(status);
}

}  // namespace
}  // namespace qumo::hdf

#include "hdf/hdf_write_failures.h"

#include <H5Cpp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <armadillo>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "foundation/new_file.h"
#include "hdf/hdf_datasets.h"
#include "hdf/hdf_file.h"
#include "hdf/hdf_library_calls.h"
#include "support/spawned_program.h"
#include "support/temp_directory.h"

namespace qumo::hdf {
namespace {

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
    // A run's own call, whose refused writes are noted.
    const LibraryCall run(true);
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

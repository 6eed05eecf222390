// The BLAS and LAPACK every executable built here runs on: Debian's
// reference builds, named by the executable itself (qumo-program-blas in
// cmake/Dependencies.cmake) whatever BLAS the machine has chosen for others.
// They run on the calling thread, share no work space between threads and
// map no buffer of their own. OpenBLAS's threaded build starts a worker per
// core, each with a large buffer (under an address-space limit the process
// aborts or never ends); its serial build hands one buffer to several
// threads at once (their products come out wrong).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <armadillo>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/concurrent_runs.h"

namespace qumo {
namespace {

namespace fs = std::filesystem;

std::size_t ThreadCount() {
  std::size_t threads = 0;
  for ([[maybe_unused]] const fs::directory_entry& task : fs::directory_iterator("/proc/self/task")) {
    ++threads;
  }
  return threads;
}

// The files of this process's mappings that are a build of BLAS or LAPACK
// (the generic names, OpenBLAS's and BLIS's own), by the paths mapped.
std::vector<fs::path> MappedBlasFiles() {
  std::ifstream maps("/proc/self/maps");
  std::vector<fs::path> files;
  for (std::string line; std::getline(maps, line);) {
    const std::size_t start = line.find('/');
    if (start == std::string::npos) {
      continue;
    }
    const fs::path file = line.substr(start);
    const std::string name = file.filename().string();
    for (const char* prefix : {"libblas.", "liblapack.", "libopenblas", "libblis"}) {
      if (name.rfind(prefix, 0) == 0 && std::find(files.begin(), files.end(), file) == files.end()) {
        files.push_back(file);
      }
    }
  }
  return files;
}

// A product a threaded build would share among its workers adds no thread
// to the process. It runs in a forked child, which starts with one thread
// whichever build is loaded: OpenBLAS's threaded build stops its workers
// before a fork and starts them again for the next product that needs them.
TEST(ProgramBlas, ALargeProductRunsOnTheCallingThread) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const arma::mat left(600, 600, arma::fill::ones);
    const arma::mat product = left * left.t();
    const bool computed = product(599, 599) == 600.0;
    _exit(computed ? static_cast<int>(std::min<std::size_t>(ThreadCount(), 100)) : 101);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
  ASSERT_NE(WEXITSTATUS(status), 101) << "the product is wrong";
  EXPECT_EQ(WEXITSTATUS(status), 1) << "threads in the child after the product";
}

// Every BLAS and LAPACK the process maps is the reference build's, and it
// maps both: Armadillo, ARPACK and SuperLU, which ask for libblas.so.3 and
// liblapack.so.3 through the machine's choice, get the ones already loaded.
TEST(ProgramBlas, OnlyTheReferenceBuildsAreMapped) {
  std::vector<fs::path> expected = {fs::canonical(QUMO_PROGRAM_BLAS_DIR "/libblas.so.3"),
                                    fs::canonical(QUMO_PROGRAM_LAPACK_DIR "/liblapack.so.3")};
  std::sort(expected.begin(), expected.end());
  std::vector<fs::path> mapped;
  for (const fs::path& file : MappedBlasFiles()) {
    mapped.push_back(fs::canonical(file));
  }
  std::sort(mapped.begin(), mapped.end());
  EXPECT_EQ(mapped, expected);
}

// Threads that multiply matrices of their own at the same time, as a host's
// threads do beside the library, each get the products one thread gets.
TEST(ProgramBlas, ProductsOnManyThreadsGiveWhatEachGivesAlone) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 3;
  const int differing =
      testing::ConcurrentRunsThatDiffer(kThreads, kRounds, [](int j) { return testing::HostProducts(j + 1, 400); });
  EXPECT_EQ(differing, 0) << "of " << kThreads * kRounds << " runs";
}

}  // namespace
}  // namespace qumo

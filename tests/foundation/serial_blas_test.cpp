// The BLAS and LAPACK everything built here runs on: Debian's single-threaded
// OpenBLAS, linked in by name whatever BLAS the machine has chosen
// (cmake/Dependencies.cmake). The threaded build starts a worker per core,
// each with a large buffer of its own: under an address-space limit the
// process aborts or never ends.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <armadillo>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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

// The files of this process's mappings that are a build of BLAS, LAPACK or
// OpenBLAS, by their real paths.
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
    if (name.rfind("libblas.", 0) == 0 || name.rfind("liblapack.", 0) == 0 || name.rfind("libopenblas", 0) == 0) {
      files.push_back(file);
    }
  }
  return files;
}

// A product the threaded build shares among its workers adds no thread to
// the process. It runs in a forked child, which starts with one thread
// whichever build is loaded: the threaded build stops its workers before a
// fork and starts them again for the next product that needs them.
TEST(SerialBlas, ALargeProductRunsOnTheCallingThread) {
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

// Every BLAS, LAPACK and OpenBLAS the process maps is the serial build's,
// and it maps some: Armadillo, ARPACK and SuperLU, which ask for libblas.so.3
// and liblapack.so.3 through the machine's choice, get the ones already loaded.
TEST(SerialBlas, OnlyTheSerialBuildIsMapped) {
  const fs::path serial = fs::canonical(QUMO_SERIAL_BLAS_DIR);
  const std::vector<fs::path> mapped = MappedBlasFiles();
  EXPECT_FALSE(mapped.empty());
  for (const fs::path& file : mapped) {
    EXPECT_EQ(fs::canonical(file).parent_path(), serial) << file;
  }
}

}  // namespace
}  // namespace qumo

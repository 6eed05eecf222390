// The two file drivers of this layer, a run's (H5OpenRunFile,
// hdf_file_driver.h) and an input's (H5OpenHeldFile,
// hdf_descriptor_driver.h), against what the HDF5 library's own POSIX driver
// does: transfers the system cuts short or interrupts go on, a failed read
// leaves the system's reason on the error stack, offsets past 4 GiB (a
// day's recording is about 8 GB) are reached, and the end of the process
// with a run's file still open does not trip them.
#include <H5Cpp.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/new_file.h"
#include "hdf/hdf_file.h"
#include "support/call_hooks.h"
#include "support/spawned_program.h"
#include "support/temp_directory.h"

namespace qumo::hdf {
namespace {

using testing::CallHooks;
using testing::ScopedCallHooks;
using testing::TempDirectory;

// How a file is opened: by one of the two drivers, or by the library's own
// driver (H5OpenFile), which the other two must match.
enum class Opening { kOwnDriver, kRunFile, kHeldFile };

const char* NameOf(Opening opening) {
  switch (opening) {
    case Opening::kOwnDriver:
      return "the library's own driver";
    case Opening::kRunFile:
      return "a run's file";
    case Opening::kHeldFile:
      return "a held input";
  }
  return "";
}

// The file at `path`, opened as `opening` says; a held input's descriptor
// is closed once the file is open (it stays the caller's, who may close it).
std::shared_ptr<H5::H5File> Open(Opening opening, const std::string& path) {
  if (opening == Opening::kOwnDriver) {
    return H5OpenFile(path, H5F_ACC_RDONLY);
  }
  const int descriptor = open(path.c_str(), (opening == Opening::kRunFile ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  std::shared_ptr<H5::H5File> file =
      opening == Opening::kRunFile ? H5OpenRunFile(path, descriptor) : H5OpenHeldFile(path, descriptor);
  close(descriptor);
  return file;
}

// `count` values, none equal to another, none zero.
std::vector<double> Values(std::size_t count) {
  std::vector<double> values(count);
  for (std::size_t i = 0; i < count; ++i) {
    values[i] = 1.0 + static_cast<double>(i) / 7.0;
  }
  return values;
}

void WriteValues(H5::H5File& file, const std::string& name, const std::vector<double>& values) {
  const hsize_t size = values.size();
  file.createDataSet(name, H5::PredType::NATIVE_DOUBLE, H5::DataSpace(1, &size))
      .write(values.data(), H5::PredType::NATIVE_DOUBLE);
}

std::vector<double> ReadValues(const H5::H5File& file, const std::string& name) {
  const H5::DataSet dataSet = file.openDataSet(name);
  std::vector<double> values(static_cast<std::size_t>(dataSet.getSpace().getSimpleExtentNpoints()));
  dataSet.read(values.data(), H5::PredType::NATIVE_DOUBLE);
  return values;
}

// A new run file at `path` holding `values` as /values, written and closed
// through the run's driver.
void WriteRunFile(const std::string& path, const std::vector<double>& values) {
  const int descriptor = CreateNewFile(path);
  ASSERT_GE(descriptor, 0) << path;
  std::shared_ptr<H5::H5File> file = H5OpenRunFile(path, descriptor);
  close(descriptor);
  WriteValues(*file, "values", values);
  CloseFile(file);
}

// What the system may do to a read or write: move fewer bytes than asked,
// or fail it with EINTR when a signal came first, which the caller repeats.
struct Disturbance {
  const char* name;
  std::function<long(int, std::size_t)> verdict;
};

std::vector<Disturbance> Disturbances() {
  auto calls = std::make_shared<std::atomic<int>>(0);
  return {
      {"cut to one byte", [](int, std::size_t) { return 1L; }},
      {"cut to half", [](int, std::size_t count) { return static_cast<long>(count > 1 ? count / 2 : count); }},
      {"interrupted every other time",
       [calls](int, std::size_t count) { return ++*calls % 2 == 1 ? -long{EINTR} : static_cast<long>(count); }},
  };
}

TEST(FileDrivers, ReadsAndWritesTheSystemCutsShortOrInterruptsGoOnToTheEnd) {
  const std::vector<double> values = Values(20000);
  for (const Disturbance& disturbance : Disturbances()) {
    SCOPED_TRACE(disturbance.name);
    TempDirectory folder;
    const std::string path = folder.File("disturbed.h5");
    {
      CallHooks hooks;
      hooks.beforeWrite = disturbance.verdict;
      const ScopedCallHooks writing(hooks);
      WriteRunFile(path, values);
    }
    for (const Opening opening : {Opening::kOwnDriver, Opening::kRunFile, Opening::kHeldFile}) {
      SCOPED_TRACE(NameOf(opening));
      std::shared_ptr<H5::H5File> file;
      std::vector<double> read;
      {
        CallHooks hooks;
        hooks.beforeRead = disturbance.verdict;
        const ScopedCallHooks reading(hooks);
        file = Open(opening, path);
        read = ReadValues(*file, "values");
      }
      EXPECT_EQ(read, values);
      CloseFile(file);
    }
  }
}

// The descriptions on the calling thread's HDF5 error stack, innermost (the
// cause) first.
std::vector<std::string> ErrorStack() {
  std::vector<std::string> descriptions;
  H5Ewalk2(
      H5E_DEFAULT, H5E_WALK_UPWARD,
      [](unsigned, const H5E_error2_t* entry, void* found) -> herr_t {
        static_cast<std::vector<std::string>*>(found)->push_back(entry->desc == nullptr ? "" : entry->desc);
        return 0;
      },
      &descriptions);
  return descriptions;
}

// A read the system refuses fails the library's call, and the error stack
// holds the system's reason and the file's name as the library's own driver
// puts them there, for a reader of the stack (such as the write-failure
// handler, hdf_write_failures.h) to find.
TEST(FileDrivers, AFailedReadLeavesTheSystemsReasonOnTheErrorStack) {
  TempDirectory folder;
  const std::string path = folder.File("unreadable.h5");
  WriteRunFile(path, Values(100000));
  for (const Opening opening : {Opening::kOwnDriver, Opening::kRunFile, Opening::kHeldFile}) {
    SCOPED_TRACE(NameOf(opening));
    std::shared_ptr<H5::H5File> file = Open(opening, path);
    const hid_t dataSet = H5Dopen2(file->getId(), "values", H5P_DEFAULT);
    ASSERT_GE(dataSet, 0);
    std::vector<double> read(100000);
    herr_t result = 0;
    std::vector<std::string> stack;
    {
      CallHooks hooks;
      hooks.beforeRead = [](int, std::size_t) { return -long{EIO}; };
      const ScopedCallHooks failing(hooks);
      H5E_auto2_t handler = nullptr;
      void* data = nullptr;
      H5Eget_auto2(H5E_DEFAULT, &handler, &data);
      H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
      result = H5Dread(dataSet, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, read.data());
      stack = ErrorStack();
      H5Eset_auto2(H5E_DEFAULT, handler, data);
    }
    EXPECT_LT(result, 0);
    ASSERT_FALSE(stack.empty());
    const std::string& cause = stack.front();
    EXPECT_NE(cause.find("file read failed"), std::string::npos) << cause;
    EXPECT_NE(cause.find("filename = '" + path + "'"), std::string::npos) << cause;
    EXPECT_NE(cause.find("errno = 5, error message = 'Input/output error'"), std::string::npos) << cause;
    H5Dclose(dataSet);
    CloseFile(file);
  }
}

// A file larger than 4 GiB, written sparse: its far data set lies past
// 5 GiB, and the small one after it further still. Both drivers reach them,
// the run's file while it is written and again when it is opened anew.
TEST(FileDrivers, OffsetsPastFourGibibytesAreWrittenAndRead) {
  constexpr hsize_t kFarSize = (hsize_t{5} << 30) + 4096;
  const std::vector<double> tail = Values(16);
  const std::vector<double> after = Values(5);
  TempDirectory folder;
  const std::string path = folder.File("large.h5");
  const auto readTail = [&](const H5::H5File& file) {
    const H5::DataSet far = file.openDataSet("far");
    H5::DataSpace space = far.getSpace();
    const hsize_t start = kFarSize - tail.size();
    const hsize_t count = tail.size();
    space.selectHyperslab(H5S_SELECT_SET, &count, &start);
    std::vector<double> read(tail.size());
    far.read(read.data(), H5::PredType::NATIVE_DOUBLE, H5::DataSpace(1, &count), space);
    return read;
  };
  {
    const int descriptor = CreateNewFile(path);
    ASSERT_GE(descriptor, 0);
    std::shared_ptr<H5::H5File> file = H5OpenRunFile(path, descriptor);
    close(descriptor);
    // Contiguous, and no fill written: only the tail's bytes are written.
    H5::DSetCreatPropList creation;
    creation.setFillTime(H5D_FILL_TIME_NEVER);
    const hsize_t size = kFarSize;
    const H5::DataSet far = file->createDataSet("far", H5::PredType::NATIVE_DOUBLE, H5::DataSpace(1, &size), creation);
    H5::DataSpace space = far.getSpace();
    const hsize_t start = kFarSize - tail.size();
    const hsize_t count = tail.size();
    space.selectHyperslab(H5S_SELECT_SET, &count, &start);
    far.write(tail.data(), H5::PredType::NATIVE_DOUBLE, H5::DataSpace(1, &count), space);
    WriteValues(*file, "after", after);
    EXPECT_GT(H5Dget_offset(file->openDataSet("after").getId()), hsize_t{5} << 30);
    EXPECT_EQ(readTail(*file), tail);
    CloseFile(file);
  }
  struct stat status {};
  ASSERT_EQ(stat(path.c_str(), &status), 0);
  EXPECT_GT(static_cast<std::uint64_t>(status.st_size), std::uint64_t{5} << 30);
  for (const Opening opening : {Opening::kOwnDriver, Opening::kRunFile, Opening::kHeldFile}) {
    SCOPED_TRACE(NameOf(opening));
    std::shared_ptr<H5::H5File> file = Open(opening, path);
    EXPECT_EQ(readTail(*file), tail);
    EXPECT_EQ(ReadValues(*file, "after"), after);
    CloseFile(file);
  }
}

// Space the library has allocated but not written lies beyond the file's
// end while the file is open: a read of it gives zeros, not what the
// caller's buffer held.
TEST(FileDrivers, ReadsBeyondTheEndOfARunsFileGiveZeros) {
  TempDirectory folder;
  const std::string path = folder.File("allocated.h5");
  const int descriptor = CreateNewFile(path);
  ASSERT_GE(descriptor, 0);
  std::shared_ptr<H5::H5File> file = H5OpenRunFile(path, descriptor);
  close(descriptor);
  H5::DSetCreatPropList creation;
  creation.setAllocTime(H5D_ALLOC_TIME_EARLY);
  creation.setFillTime(H5D_FILL_TIME_NEVER);
  const hsize_t size = 1 << 20;
  const H5::DataSet allocated =
      file->createDataSet("allocated", H5::PredType::NATIVE_DOUBLE, H5::DataSpace(1, &size), creation);
  struct stat status {};
  ASSERT_EQ(stat(path.c_str(), &status), 0);
  ASSERT_LT(static_cast<hsize_t>(status.st_size), size * sizeof(double)) << "nothing lies beyond the file's end";
  std::vector<double> read(size, 7.0);
  allocated.read(read.data(), H5::PredType::NATIVE_DOUBLE);
  EXPECT_EQ(read, std::vector<double>(size, 0.0));
  CloseFile(file);
}

// In a child process, runs `work` and ends with exit (the clean-up at exit
// included, the HDF5 library's among it) with the status it returns; the
// child's end as waitpid gives it.
int ChildStatus(const std::function<int()>& work) {
  const pid_t child = fork();
  if (child == 0) {
    int status = 1;
    try {
      status = work();
    } catch (...) {
      status = 100;
    }
    std::exit(status);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return status;
}

// A host that ends its process while a run's file is still open (exit from
// another thread, or a run left unfinished): the HDF5 library closes the file
// at exit, after the destructors of the statics made since it started, and
// the file is complete.
TEST(FileDrivers, ARunsFileStillOpenWhenTheProcessEndsIsClosedWithIt) {
  TempDirectory folder;
  const std::string path = folder.File("open at exit.h5");
  const std::vector<double> values = Values(1000);
  const int status = ChildStatus([&] {
    const int descriptor = CreateNewFile(path);
    // Never released: the process ends with the file open.
    static auto* file = new std::shared_ptr<H5::H5File>(H5OpenRunFile(path, descriptor));
    WriteValues(**file, "values", values);
    return 0;
  });
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << testing::DescribeWaitStatus(status);
  std::shared_ptr<H5::H5File> file = Open(Opening::kHeldFile, path);
  EXPECT_EQ(ReadValues(*file, "values"), values);
  CloseFile(file);
}

}  // namespace
}  // namespace qumo::hdf

// A host whose own threads fail beside a run of a test class on another
// thread: what they do is the host's, and the run and the process are left
// to end as they would without it. Each scenario runs in a child process:
// - a host thread's own HDF5 allocation (H5allocate_memory of 1 GiB) finds
//   no memory under the host's address-space limit, and the host handles
//   the null: the run keeps its files (0), the child goes on, and a later
//   run keeps its files too;
// - a host thread's malloc fails and the host calls exit(3): the child ends
//   with 3;
// - a host thread's malloc fails and the host then dereferences the null it
//   got: the child ends by SIGSEGV, as without the library.
#include <H5public.h>

#include <cerrno>
#include <cstdint>
#include <thread>

#include "host_support.h"

namespace {

constexpr std::uint64_t kMebibyte = std::uint64_t{1} << 20;

// A request the C library refuses whatever the limits (errno ENOMEM).
void* RefusedMalloc() {
  void* volatile block = std::malloc(SIZE_MAX / 2);
  return block;
}

// Runs the sway test on the main thread and `beside` on a host thread while
// the run is in its analysis; the run's status.
int RunWithHostThread(const std::string& recording, const std::string& folder, const std::function<void()>& beside) {
  host::PausedSway test;
  test.SetInputArguments(host::SwayWords(recording, folder));
  std::thread hostThread([&] {
    test.AwaitStarted();
    beside();
    test.Go();
  });
  const int status = test.RunApplication();
  hostThread.join();
  return status;
}

// Exit statuses of the first scenario's child.
enum HdfAllocationOutcome { kAsItShould = 0, kNoLimit = 3, kAllocated, kRunFailed, kFilesMissing, kLaterRunFailed };

int HostThreadsHdfAllocation(const std::string& recording, const std::string& folder) {
  host::MakeEmptyFolder(folder);
  bool limited = false;
  bool refused = false;
  const int status = RunWithHostThread(recording, folder, [&] {
    limited = host::LimitAddressSpace(256 * kMebibyte);
    void* block = H5allocate_memory(std::size_t{1} << 30, false);
    refused = block == nullptr;
    H5free_memory(block);
    host::LiftAddressSpaceLimit();
  });
  if (!limited) {
    return kNoLimit;
  }
  if (!refused) {
    return kAllocated;
  }
  if (status != 0) {
    return kRunFailed;
  }
  if (host::Joined(host::Entries(folder)) != "det.h5 out.h5 run.log") {
    return kFilesMissing;
  }
  qumo::AnalyzeSway later;
  later.SetInputArguments(host::SwayWords(recording, folder));
  return later.RunApplication() == 0 ? kAsItShould : kLaterRunFailed;
}

}  // namespace

int main(int argc, char** argv) {
  const host::Arguments arguments = host::ReadArguments(argc, argv);
  const std::string& recording = arguments.recording;
  const std::string& scratch = arguments.scratch;
  host::Checks checks;

  const int allocation = host::InChild([&] { return HostThreadsHdfAllocation(recording, scratch + "/hdf"); });
  checks.Expect(WIFEXITED(allocation) && WEXITSTATUS(allocation) == kAsItShould,
                "a host thread's failed HDF5 allocation during a run: the child ended with " +
                    host::Described(allocation) +
                    " (3: no limit; 4: allocated; 5: the run failed; 6: its files missing; 7: a later run failed)");

  const int exited = host::InChild([&] {
    host::MakeEmptyFolder(scratch + "/exit");
    return RunWithHostThread(recording, scratch + "/exit", [] {
      if (RefusedMalloc() == nullptr) {
        std::exit(3);
      }
    });
  });
  checks.Expect(
      WIFEXITED(exited) && WEXITSTATUS(exited) == 3,
      "a host's exit(3) after its failed malloc during a run: the child ended with " + host::Described(exited));

  const int faulted = host::InChild([&] {
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    host::MakeEmptyFolder(scratch + "/fault");
    return RunWithHostThread(recording, scratch + "/fault", [] {
      volatile int* block = static_cast<int*>(RefusedMalloc());
      *block = errno;
    });
  });
  checks.Expect(
      WIFSIGNALED(faulted) && WTERMSIG(faulted) == SIGSEGV,
      "a host's fault after its failed malloc during a run: the child ended with " + host::Described(faulted));
  return checks.Status();
}

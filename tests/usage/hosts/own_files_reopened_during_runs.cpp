// A host with a thread that keeps its own HDF5 file open for writing and
// opens it again right after each close (as a logger or a data store of the
// host might) while its main thread runs the sway test again and again.
// Every run reads its input's structure in a helper process first; the runs
// here are then refused for a start delay beyond the recording's end (35),
// which keeps each run short. The HDF5 library locks a file it opens for
// writing; a new process that held, even for a moment, the host's earlier
// open of that file would keep its lock alive, and the host's next open
// would be refused ("unable to lock file"). Every open of the host must
// succeed, and every run must have started its helper and ended 35.
#include <H5Apublic.h>
#include <H5Epublic.h>
#include <H5Fpublic.h>
#include <H5Ppublic.h>
#include <H5Spublic.h>
#include <H5Tpublic.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>

#include "application/analyze_sway.h"
#include "host_support.h"

namespace {

// Runs, each of which starts the helper once. Before the helper was started
// from a process that holds none of the host's descriptors, these runs
// refused about five of the host's opens each on a busy machine, and a run
// that read its whole recording about one on a quiet one.
constexpr int kRuns = 30;
// The status of a run refused for its options.
constexpr int kRefused = 35;
// How long the host keeps its file open each time.
constexpr std::chrono::microseconds kOpenFor(200);

struct Reopenings {
  std::atomic<long> done{0};
  std::atomic<long> refusedForALock{0};
  std::atomic<long> failedOtherwise{0};
};

herr_t FindLockRefusal(unsigned /*position*/, const H5E_error2_t* entry, void* found) {
  if (entry->desc != nullptr && std::strstr(entry->desc, "unable to lock file") != nullptr) {
    *static_cast<bool*>(found) = true;
  }
  return 0;
}

// Opens `path` for writing, changes an attribute, keeps the file open for a
// moment and closes it, until `stop`: the HDF5 library's own driver and
// locking, as a host has them.
void ReopenUntilStopped(const std::string& path, const std::atomic<bool>& stop, Reopenings& reopenings) {
  H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
  const hid_t created = H5Fcreate(path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
  const hid_t scalar = H5Screate(H5S_SCALAR);
  H5Aclose(H5Acreate2(created, "reopenings", H5T_NATIVE_LONG, scalar, H5P_DEFAULT, H5P_DEFAULT));
  H5Sclose(scalar);
  H5Fclose(created);
  while (!stop.load()) {
    const hid_t file = H5Fopen(path.c_str(), H5F_ACC_RDWR, H5P_DEFAULT);
    if (file < 0) {
      bool lock = false;
      H5Ewalk2(H5E_DEFAULT, H5E_WALK_DOWNWARD, FindLockRefusal, &lock);
      ++(lock ? reopenings.refusedForALock : reopenings.failedOtherwise);
      std::this_thread::sleep_for(kOpenFor);
      continue;
    }
    const long done = reopenings.done.load() + 1;
    const hid_t attribute = H5Aopen(file, "reopenings", H5P_DEFAULT);
    const bool written = attribute >= 0 && H5Awrite(attribute, H5T_NATIVE_LONG, &done) >= 0;
    H5Aclose(attribute);
    std::this_thread::sleep_for(kOpenFor);
    if (H5Fclose(file) < 0 || !written) {
      ++reopenings.failedOtherwise;
      continue;
    }
    reopenings.done.store(done);
  }
}

// Page faults of the ended child processes so far: a helper that ran adds
// some.
long ChildPageFaults() {
  rusage children{};
  getrusage(RUSAGE_CHILDREN, &children);
  return children.ru_minflt;
}

}  // namespace

int main(int argc, char** argv) {
  const host::Arguments arguments = host::ReadArguments(argc, argv);
  const std::string& recording = arguments.recording;
  const std::string& scratch = arguments.scratch;

  std::atomic<bool> stop{false};
  Reopenings reopenings;
  std::thread reopening(ReopenUntilStopped, scratch + "/host.h5", std::cref(stop), std::ref(reopenings));
  const auto start = std::chrono::steady_clock::now();
  bool runsPassed = true;
  for (int run = 0; run < kRuns; ++run) {
    const long faultsBefore = ChildPageFaults();
    qumo::AnalyzeSway test;
    test.SetInputArguments({"host", "-i", recording, "-o", scratch + "/output.h5", "-s", "100000"});
    if (const int status = test.RunApplication(); status != kRefused) {
      std::cerr << "run " << run << " ended " << status << ", not " << kRefused << "\n";
      runsPassed = false;
    }
    if (ChildPageFaults() == faultsBefore) {
      std::cerr << "run " << run << " started no helper\n";
      runsPassed = false;
    }
  }
  stop.store(true);
  reopening.join();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  std::cout << kRuns << " runs, " << reopenings.done.load() << " reopenings of the host's file in " << seconds
            << " s; refused for a lock: " << reopenings.refusedForALock.load()
            << ", failed otherwise: " << reopenings.failedOtherwise.load() << "\n";
  const bool reopeningsPassed =
      reopenings.done.load() > 0 && reopenings.refusedForALock.load() == 0 && reopenings.failedOtherwise.load() == 0;
  return runsPassed && reopeningsPassed ? 0 : 1;
}

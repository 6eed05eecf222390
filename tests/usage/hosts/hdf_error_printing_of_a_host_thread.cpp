// A host thread that has used a real-time engine's details file, while a run
// of a test class lasts on another thread, and then makes HDF5 calls of its
// own: the library's handling of HDF5 errors was in place only during the
// engine's calls, so the thread's automatic error printing is as the host
// had it, and a failed call of the host's own is printed on the standard
// error, also right after a malloc of the host's failed; the run keeps its
// files (0).
#include <H5Epublic.h>
#include <H5Fpublic.h>
#include <H5Gpublic.h>
#include <H5Ppublic.h>

#include <cstdio>
#include <thread>

#include "host_support.h"
#include "realtime/gait_engine.h"

namespace {

// Feeds the gait engine a second of a standing person on both feet, with a
// details file at `details`.
bool UseAnEnginesDetailsFile(const std::string& details) {
  qumo::realtime::gait::GaitTrack engine;
  if (engine.InitializeState(128.0, 0, 1, -1, -1, -1) != 0 || engine.SetDetailsFile(details) != 0) {
    return false;
  }
  for (int instant = 0; instant < 128; ++instant) {
    std::vector<qumo::realtime::Sample> samples(2);
    for (int foot = 0; foot < 2; ++foot) {
      samples[foot].monitorId = foot;
      samples[foot].accelerometer = {0.0, 0.0, 9.81};
      samples[foot].gyroscope = {0.0, 0.0, 0.0};
      samples[foot].orientation = {1.0, 0.0, 0.0, 0.0};
    }
    if (engine.ProcessSample(samples) != 0) {
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const host::Arguments arguments = host::ReadArguments(argc, argv);
  const std::string& recording = arguments.recording;
  const std::string& scratch = arguments.scratch;
  host::MakeEmptyFolder(scratch + "/run");
  host::Checks checks;
  const std::string errors = scratch + "/standard-error.txt";

  const int status = host::InChild([&] {
    host::StandardErrorTo(errors);
    host::PausedSway test;
    test.SetInputArguments(host::SwayWords(recording, scratch + "/run"));
    int outcome = 0;
    std::thread hostThread([&] {
      test.AwaitStarted();
      H5E_auto2_t before = nullptr;
      void* beforeData = nullptr;
      H5Eget_auto2(H5E_DEFAULT, &before, &beforeData);
      if (!UseAnEnginesDetailsFile(scratch + "/engine.h5")) {
        outcome = 3;
      }
      H5E_auto2_t after = nullptr;
      void* afterData = nullptr;
      H5Eget_auto2(H5E_DEFAULT, &after, &afterData);
      if (after != before || afterData != beforeData) {
        outcome = 4;
      }
      void* volatile refused = std::malloc(SIZE_MAX / 2);
      const hid_t own = H5Fcreate((scratch + "/own.h5").c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
      // On the standard error itself: a run holds back what goes to std::cerr.
      std::fputs("before the host's own failed call\n", stderr);
      const hid_t missing = refused == nullptr ? H5Gopen2(own, "/missing", H5P_DEFAULT) : 0;
      std::fputs("after the host's own failed call\n", stderr);
      if (own < 0 || missing >= 0) {
        outcome = 5;
      }
      H5Fclose(own);
      test.Go();
    });
    const int run = test.RunApplication();
    hostThread.join();
    return outcome != 0 ? outcome : run == 0 ? 0 : 6;
  });
  checks.Expect(WIFEXITED(status) && WEXITSTATUS(status) == 0,
                "the child ended with " + host::Described(status) +
                    " (3: the engine refused its details file; 4: the thread's error handling changed; 5: the host's "
                    "own calls did not do what they should; 6: the run failed)");
  const std::string printed = host::ReadWholeFile(errors);
  const std::size_t from = printed.find("before the host's own failed call");
  const std::size_t to = printed.find("after the host's own failed call");
  checks.Expect(from != std::string::npos && to != std::string::npos &&
                    printed.substr(from, to - from).find("H5Gopen") != std::string::npos,
                "the host's own failed H5Gopen2 was not printed on the standard error:\n" + printed);
  return checks.Status();
}

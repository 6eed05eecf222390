/*
 * Provides a pipe filled to the last byte, and the means to stop a child process that may be stuck
 * writing to one. StopOnceSettled watches a folder through FolderEvents, sends the signal and
 * hands the timed wait to WaitWithin, which polls so that a stuck child cannot hang the test.
 */
#include "support/full_pipe.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

#include "support/folder_events.h"

namespace qumo::testing {

FullPipe::FullPipe() {
  int ends[2] = {-1, -1};
  if (pipe2(ends, O_CLOEXEC) != 0) {
    throw std::runtime_error("no pipe");
  }
  reading_ = ends[0];
  writing_ = ends[1];
  // Filled without blocking, then made blocking again: the flag belongs to
  // what every copy of the writing end shares.
  const char block[4096] = {};
  fcntl(writing_, F_SETFL, O_NONBLOCK);
  // A non-blocking write of 4096 bytes fails whole when there is less room, so single bytes fill
  // the remainder; the loop ends once not even one fits.
  while (write(writing_, block, sizeof block) > 0 || write(writing_, block, 1) > 0) {
  }
  fcntl(writing_, F_SETFL, 0);
}

FullPipe::~FullPipe() {
  CloseWritingEnd();
  close(reading_);
}

void FullPipe::CloseWritingEnd() {
  if (writing_ >= 0) {
    close(writing_);
    writing_ = -1;
  }
}

void FullPipe::ReadOnePage() {
  char page[4096];
  for (std::size_t got = 0; got < sizeof page;) {
    const ssize_t read = ::read(reading_, page + got, sizeof page - got);
    if (read <= 0) {
      throw std::runtime_error("the pipe held less than a page");
    }
    got += static_cast<std::size_t>(read);
  }
}

bool WaitWithin(pid_t child, std::chrono::milliseconds bound, int& waitStatus) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  // The child is looked at before the clock, so even a zero bound checks once. Success also reaps
  // it, so it must not be waited for again.
  while (waitpid(child, &waitStatus, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

StoppedRun StopOnceSettled(pid_t child, FolderEvents& removals, std::chrono::milliseconds bound) {
  StoppedRun run;
  for (const auto start = std::chrono::steady_clock::now();
       !run.settled && std::chrono::steady_clock::now() - start < std::chrono::minutes(1);) {
    for (const FolderEvent& event : removals.Wait(std::chrono::milliseconds(100))) {
      // The event's kind is not checked, so `removals` must watch removals only, or the folder's
      // creation would count.
      run.settled = run.settled || event.name.find(".partial-") != std::string::npos;
    }
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  kill(child, SIGTERM);
  run.ended = WaitWithin(child, bound, run.waitStatus);
  if (!run.ended) {
    kill(child, SIGKILL);
    // Reaps the killed child; `ended` stays false although `waitStatus` is now filled.
    waitpid(child, &run.waitStatus, 0);
  }
  return run;
}

}  // namespace qumo::testing

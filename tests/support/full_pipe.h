// A pipe whose buffer is full and whose reading end the test holds without
// ever reading it: a write to the other end waits for ever, as a program's
// standard error does when what reads it has stopped (a pipeline stage that
// no longer reads, a terminal paused). A child process gets the writing end
// as its standard error.
#pragma once

#include <sys/types.h>

#include <chrono>

namespace qumo::testing {

class FullPipe {
 public:
  // Makes the pipe and fills it; std::runtime_error when it cannot.
  FullPipe();
  ~FullPipe();
  FullPipe(const FullPipe&) = delete;
  FullPipe& operator=(const FullPipe&) = delete;

  // The end to write to, blocking as a standard error does.
  int WritingEnd() const { return writing_; }
  // Closes this process's writing end, once a child has its own.
  void CloseWritingEnd();
  // Reads one page (4096 bytes) of what the pipe holds, as a reader that
  // read that much and stopped: a short text written then goes through,
  // and a longer one waits for ever after it.
  void ReadOnePage();

 private:
  int reading_ = -1;
  int writing_ = -1;
};

class FolderEvents;

// Waits at most `bound` for the child process `child` to end; true, with
// its wait status, when it did.
bool WaitWithin(pid_t child, std::chrono::milliseconds bound, int& waitStatus);

// What became of a run stopped once its files were settled.
struct StoppedRun {
  bool settled = false;  // its run's folder was removed
  bool ended = false;    // it ended within the bound
  int waitStatus = 0;
};

// Waits (a minute at most) until the run of the child process `child`
// removes its run's folder ("*.partial-*") from the folder `removals` watches
// for removals, its files kept or dropped; gives it a moment to reach what
// it does next; sends it TERM and waits at most `bound` for its end. A child
// still there then is killed.
StoppedRun StopOnceSettled(pid_t child, FolderEvents& removals, std::chrono::milliseconds bound);

}  // namespace qumo::testing

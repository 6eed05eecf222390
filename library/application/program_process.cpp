#include "application/program_process.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "application/run/stop_signals.h"
#include "foundation/logging.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace qumo {

void StartProgram() {
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
}

int EndProgram(int status) {
  FlushLog();
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
#if defined(__SANITIZE_ADDRESS__)
  // The instrumented build's leak check runs at exit, which the ending below
  // skips: it runs here, and a leak ends the process as it would have there.
  __lsan_do_leak_check();
#endif
  if (const int stopSignal = StopSignalOfRun(); stopSignal != 0) {
    SayHowTheRunStopped(stopSignal, RunStopped::kBeforeKeeping);
    std::signal(stopSignal, SIG_DFL);
    std::raise(stopSignal);
  }
  std::_Exit(status);
}

}  // namespace qumo

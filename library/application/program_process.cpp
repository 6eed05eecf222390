#include "application/program_process.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "application/stop_signals.h"
#include "foundation/logging.h"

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
  if (const int stopSignal = StopSignalOfRun(); stopSignal != 0) {
    std::signal(stopSignal, SIG_DFL);
    std::raise(stopSignal);
  }
  std::_Exit(status);
}

}  // namespace qumo

#include "application/program_process.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <iterator>
#include <new>

#include "application/run/exhaustion_ending.h"
#include "application/run/standard_descriptors.h"
#include "application/run/stop_signals.h"
#include "foundation/logging.h"
#include "foundation/memory_exhaustion.h"
#include "foundation/message_code.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace qumo {
namespace {

// What a program's start put in place while its libraries load, and takes
// away when its main begins: from then on its own steps (BeforeTheRun) and
// its run answer for memory that runs out.
std::atomic<bool> loading{false};
std::terminate_handler earlierTerminate = nullptr;
constexpr int kFaults[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};
struct sigaction earlierFaultHandling[std::size(kFaults)];
// Where the fault handler runs: the fault may be a stack that overflowed
// (the HDF5 library recurses without end when it cannot set itself up).
alignas(16) char faultStack[1 << 16];
stack_t earlierSignalStack{};

[[noreturn]] void EndOutOfMemoryWhileLoading() noexcept {
  ReportExhaustionWhileLoading();
  _exit(GetMessageInteger(STD_EXCEPTION_CAUGHT));
}

// A library's initialiser let a std::bad_alloc out (the HDF5 C++ interface
// makes its constants that way).
[[noreturn]] void EndOnTerminate() noexcept {
  if (const std::exception_ptr escaped = std::current_exception(); escaped) {
    try {
      std::rethrow_exception(escaped);
    } catch (const std::bad_alloc&) {
      EndOutOfMemoryWhileLoading();
    } catch (...) {
    }
  }
  if (earlierTerminate != nullptr) {
    earlierTerminate();
  }
  std::abort();
}

// A library went on with the null an allocation gave it (the HDF5 library
// does where it allocates without its own allocators) and faulted: errno
// still tells. Any other fault ends the process as it would have.
extern "C" void EndFaultWhileLoading(int fault) {
  if (errno == ENOMEM) {
    EndOutOfMemoryWhileLoading();
  }
  signal(fault, SIG_DFL);
}

// A library ended the process while it initialised itself: the Fortran
// run-time library of the LAPACK build does (with status 1) when memory runs
// out, and errno no longer tells by then (its report looked up texts on the
// way). The libraries of a sound install meet no other failure there.
void EndExitWhileLoading() {
  if (loading) {
    EndOutOfMemoryWhileLoading();
  }
}

}  // namespace

void GuardProgramStart() noexcept {
  OpenClosedStandardDescriptors();
  loading = true;
  earlierTerminate = std::set_terminate(EndOnTerminate);
  EndProcessOnExhaustion(EndOutOfMemoryWhileLoading);
  const stack_t onFaultStack{faultStack, 0, sizeof faultStack};
  sigaltstack(&onFaultStack, &earlierSignalStack);
  struct sigaction ending {};
  ending.sa_handler = EndFaultWhileLoading;
  ending.sa_flags = SA_ONSTACK;
  sigemptyset(&ending.sa_mask);
  for (std::size_t k = 0; k < std::size(kFaults); ++k) {
    sigaction(kFaults[k], &ending, &earlierFaultHandling[k]);
  }
  std::atexit(EndExitWhileLoading);
}

void StartProgram() {
  if (loading.exchange(false)) {
    std::set_terminate(earlierTerminate);
    // The program's own ending of its runs (apps/exhaustion_ending/) takes
    // over from the loading's.
    EndRunsOnExhaustion();
    for (std::size_t k = 0; k < std::size(kFaults); ++k) {
      sigaction(kFaults[k], &earlierFaultHandling[k], nullptr);
    }
    sigaltstack(&earlierSignalStack, nullptr);
  }
  OpenClosedStandardDescriptors();
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
}

void EndOutOfMemoryBeforeTheRun() noexcept {
  ReportExhaustionBeforeTheRun();
  std::fflush(nullptr);
  std::_Exit(GetMessageInteger(STD_EXCEPTION_CAUGHT));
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

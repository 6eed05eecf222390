/*
 * Classifies signal numbers by fixed lists, plus a range test for the real-time signals. Each stop
 * request is also a stop signal, while the faults are in neither group. A signal in no list, such
 * as SIGCHLD or SIGKILL, gets false from all three functions.
 */
#include "foundation/signal_kinds.h"

#include <signal.h>

#include <initializer_list>

namespace qumo {
namespace {

bool IsListed(int signal, std::initializer_list<int> listed) {
  for (const int each : listed) {
    if (each == signal) {
      return true;
    }
  }
  return false;
}

}  // namespace

bool IsFaultSignal(int signal) { return IsListed(signal, {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS}); }

bool IsStopRequest(int signal) { return IsListed(signal, {SIGTERM, SIGINT, SIGHUP}); }

bool IsStopSignal(int signal) {
  // The real-time signals' numbers are known at run time only.
  return IsStopRequest(signal) ||
         IsListed(signal, {SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGXCPU, SIGXFSZ,
                           SIGPIPE, SIGSTKFLT}) ||
         (signal >= SIGRTMIN && signal <= SIGRTMAX);
}

}  // namespace qumo

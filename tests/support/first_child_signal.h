// A signal for the first process another process starts (a program's
// short-lived helper process, such as the one that reads its input's
// structure before the run), and for it alone.
#pragma once

#include <sys/types.h>

namespace qumo::testing {

// Watches `parent`, a child process of the caller, until it has a child
// process of its own, and sends that process `signal`. Returns its process
// number, or 0 when `parent` ended first or none came within a minute.
pid_t SignalFirstChildOf(pid_t parent, int signal);

}  // namespace qumo::testing

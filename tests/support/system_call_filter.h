// A filter of system calls (seccomp) that refuses the calls Linux gained
// since 5.0 with which a process may be started, watched and ended, as a
// kernel before them does (ENOSYS) or a container's filter (ENOSYS, or
// EPERM): pidfd_send_signal, pidfd_open, clone3, pidfd_getfd, close_range.
#pragma once

namespace qumo::testing {

// Installs the filter on the calling thread, for it and every thread and
// process it starts from now on; each refused call fails with `error`. It
// cannot be taken off again. False when the system refused the filter.
bool RefuseNewerProcessCalls(int error);

}  // namespace qumo::testing

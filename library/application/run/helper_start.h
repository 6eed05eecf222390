// Starts a helper program of the library (such as the one that reads an
// input's structure, input_structure_check.h) in a process of its own that
// never holds the caller's other open files, not even for the moment
// between the new process's start and its program. A host's file that
// another process holds stays open after the host closes it, and the lock
// the HDF5 library took on it with it: the host's next open of that file
// would be refused. The new process shares the caller's memory until its
// program runs, as posix_spawn's does (no code of the caller runs in it, no
// lock is waited for there); it shares the caller's table of descriptors
// only until it drops its share without taking a copy, and then opens the
// files it is given again through /proc, checked to be the same files.
// Where the system refuses any of that (a kernel before Linux 5.9, a filter
// of system calls, no /proc), the new process takes a copy of the table, as
// posix_spawn does, and closes every other descriptor before its program
// runs. It uses no system call newer than Linux 2.6 without that way back.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace qumo {

// Starts `program` with `arguments` (its own name first) and the caller's
// environment. The new process gets /dev/null as its standard input, output
// and error, the caller's open files `given[i]` (descriptors, at most two)
// at descriptors 3 + i, and no other descriptor; every signal in
// `handledByDefault` handled by default (the others as the caller has them,
// which must be ignored or default), and no signal blocked. Returns 0, with
// `process` set to the new process, a child of the caller's; or the error of
// the start (the program's own when it could not be run, as missing or not
// executable).
int StartHelperProgram(const std::string& program, const std::vector<std::string>& arguments,
                       const std::vector<int>& given, const sigset_t& handledByDefault, pid_t& process);

}  // namespace qumo

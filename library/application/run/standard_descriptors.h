// Descriptors 0, 1 and 2 are where the standard input, output and error are
// read and written. A process started with one of them closed (by a daemon,
// a job scheduler, `program >&-`) gives that number to the next file it
// opens, and everything then printed to that stream goes into the file: the
// report of a refused run into the log the run appends to, held standard
// error into a result. So before a run opens anything, each of them that is
// closed is opened on /dev/null (where that is missing, on the root folder,
// which takes neither reads nor writes).
#pragma once

#include "foundation/new_file.h"

namespace qumo {

// Opens each of descriptors 0, 1 and 2 that is closed; an open one is never
// touched. For a program, which keeps them open until it ends.
void OpenClosedStandardDescriptors() noexcept;

// The same for one run in a host's process: the descriptors opened are
// closed again when it ends (each only while it is still the file opened
// there), so that the host finds its descriptors as it left them.
class StandardDescriptorsForTheRun {
 public:
  StandardDescriptorsForTheRun() noexcept;
  ~StandardDescriptorsForTheRun();
  StandardDescriptorsForTheRun(const StandardDescriptorsForTheRun&) = delete;
  StandardDescriptorsForTheRun& operator=(const StandardDescriptorsForTheRun&) = delete;

 private:
  // The file each descriptor opened here holds (zero: not opened here).
  FileIdentity opened_[3];
};

}  // namespace qumo

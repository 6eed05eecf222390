// How a run ends with the files it wrote under temporary names (run_files.h):
// all of them replace the earlier files, or none does. A result file that
// lacks what could not be written (a full disk, a file larger than the
// process may write) must never take the place of a complete earlier one.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace H5 {
class H5File;
}

namespace qumo {

// One file a run wrote under a temporary name.
struct RunFile {
  std::string option;  // the option that named it: "-o", "-d", "-l", "-c", ...
  std::string finalPath;
  // An HDF5 file the run still holds open; empty for a file of another kind.
  std::shared_ptr<H5::H5File> hdf = nullptr;
  // Whether the run made a file of another kind (a text file, the log, an
  // HDF5 file it did not keep open) under its temporary name. A file the run
  // made and still owns (stop_signal_cleanup.h), or holds open, must still be
  // there at the end; any other was not written by it and is left alone.
  bool created = false;
  // Why a file of another kind could not be written completely; "" when it
  // was.
  std::string failure = "";
  // Its temporary name when that is not PartialPath(finalPath).
  std::string temporaryPath = "";

  std::string Temporary() const;
};

// Ends the run's files, completed or failed:
// 1. writes each one out: flushes and closes every HDF5 file, flushes the log;
// 2. when every write, flush and close of every file succeeded (the HDF5
//    library's writes since the last call included, hdf_write_failures.h,
//    and the lines the logger wrote to the run's log, named -l `logPath`,
//    logging.h; empty: the run logs to the standard output), every file the
//    run made is still there and every earlier file may be replaced by this
//    process (the folder takes changes; a sticky folder's rule), renames the
//    files from their
//    temporary names to their final ones, one right after the other, with a
//    stop signal held until the last is in place (stop_signal_cleanup.h);
// 3. otherwise keeps none of them: removes every temporary file, leaves every
//    earlier file as it was, leaves open (hdf::AbandonFile) every HDF5 file
//    not yet closed, and prints on the standard error, for each file that
//    could not be written or moved, its option, path and the system's
//    reason, then that nothing was replaced.
// A log appended to in place, which is not among `files`, keeps the lines
// that reached it, whatever the outcome. Files without a final path are
// skipped. Returns true when the files are in place (also when there are
// none).
bool KeepRunFiles(const std::vector<RunFile>& files, const std::string& logPath);

}  // namespace qumo

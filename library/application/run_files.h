// The files one run writes, from their creation to their final names. A run
// writes every file (output, details, its own log, summary, code tables, and
// the files the library creates beside one of them, such as the real-time
// engines' details files) under a temporary name beside its final one, and
// when it ends keeps all of them or none: a result file that lacks what could
// not be written (a full disk, a file larger than the process may write) must
// never take the place of a complete earlier one, and no earlier file may be
// lost to a run that failed.
//
//   RunFiles run("qumo::Example::Run()");   // claims the process, or refuses
//   const RunFiles::Created created = run.Create({{"-o", output}, {"-d", details}}, {{"-l", log}}, true);
//   ... the analysis writes created.hdf[0], created.hdf[1], logs to created.text[0] ...
//   const bool kept = run.Keep("");            // false: status 48
//
// Temporary files are named "<final name>.partial-" and a random part no
// other process can predict, and are created new (never through an existing
// entry or a symbolic link, foundation/new_file.h); one that replaces an
// earlier file takes the earlier file's permission bits. A stop signal
// removes them (stop_signals.h). A process runs one run at a time.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "application/written_paths.h"

namespace H5 {
class H5File;
}

namespace qumo {

namespace hdf {
class WriteFailureWatch;
}

class StandardErrorFilter;
struct RunFile;

class RunFiles {
 public:
  // Claims the process for this run (stop signals, the HDF5 library's error
  // handling for the run's refused writes, the standard error's filter,
  // standard_error_filter.h). Throws INVALID_ARGUMENT from `functionName`,
  // changing nothing, while another run of this process has not ended: runs
  // in one process go one after another.
  explicit RunFiles(std::string functionName);
  // A run that ends without Keep keeps none of its files. Releases the
  // process for the next run and puts back what the run replaced.
  ~RunFiles();
  RunFiles(const RunFiles&) = delete;
  RunFiles& operator=(const RunFiles&) = delete;

  struct Created {
    // The HDF5 files, open read-write, in the order asked for (an empty
    // handle for an empty path).
    std::vector<std::shared_ptr<H5::H5File>> hdf;
    // The temporary names of the other files, which their writers open by
    // name, in the order asked for ("" for an empty path). A file named by
    // "-l" is a log: the logging's failures to write it count.
    std::vector<std::string> text;
  };

  // Creates the temporary files of `hdfFiles` (empty HDF5 files, with the
  // build stamp when `stamped`) and of `textFiles` (empty), all of them or
  // none: a path the system or the HDF5 library refuses throws
  // INVALID_ARGUMENT naming the option, the path and the reason ("File name
  // too long", "No space left on device"), once every temporary file of the
  // run is removed.
  Created Create(const std::vector<WrittenPath>& hdfFiles, const std::vector<WrittenPath>& textFiles, bool stamped);

  // The temporary HDF5 file of `file`, holding the earlier file's content
  // (a new HDF5 file when there is none), open read-write: a file the run
  // adds to rather than replaces. Refused as Create refuses.
  std::shared_ptr<H5::H5File> CreateContinuation(const WrittenPath& file, bool stamped);

  // Notes why the file of the run under `temporary` could not be written
  // completely (a code table's writer failed): the run keeps none.
  void NoteWriteFailure(const std::string& temporary, const std::string& reason);

  // Ends the run's files, completed or failed:
  // 1. writes each one out and flushes it to the disk (fsync): every HDF5
  //    file is closed, the logger's lines are written out;
  // 2. when every write of the run succeeded (the HDF5 library's, noted by
  //    name; the logger's to the run's logs and to `appendedLog`, the log a
  //    program appends to in place, "" for none), every temporary name still
  //    holds the file the run created there, and every earlier file may be
  //    replaced by this process, keeps each earlier file aside under a
  //    backup name (a hard link "<final name>.earlier-..."), renames the
  //    files to their final names one right after the other, flushes their
  //    folders to the disk and removes the backups; a rename that fails puts
  //    the backups back and removes what the run moved into place, so that
  //    nothing is replaced (where the file system gives no hard links, the
  //    earlier file cannot be kept aside; the report says so);
  // 3. otherwise keeps none: removes every temporary file (an HDF5 file not
  //    yet closed stays open, hdf::AbandonFile), leaves every earlier file as
  //    it was, and reports on the standard error, first, the coded message
  //    STD_EXCEPTION_CAUGHT with each file that could not be written or moved
  //    and the system's reason, and that nothing was replaced.
  // A stop signal is held from the renames to the end of the report. Returns
  // whether the files are in place (true also when there are none).
  bool Keep(const std::string& appendedLog);

 private:
  void CreateOne(const WrittenPath& file, bool hdf, bool stamped, Created& created);
  [[noreturn]] void RefuseCreation(const WrittenPath& file, const std::string& reason);
  void AdoptFileBeside(const std::string& path, int descriptor);
  // Removes every temporary file of the run that still is the run's own.
  void RemoveTemporaryFiles();

  std::string functionName_;
  std::unique_ptr<hdf::WriteFailureWatch> watch_;
  std::unique_ptr<StandardErrorFilter> errorFilter_;
  // Guards files_ against the creation of a file beside one of them, which
  // the library may make in any thread.
  std::mutex lock_;
  std::vector<RunFile> files_;
  bool ended_ = false;
};

}  // namespace qumo

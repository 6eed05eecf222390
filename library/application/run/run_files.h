// The files one run writes, from their creation to their final names. A run
// writes every file (output, details, its own log, summary, code tables, and
// the files the library creates beside one of them, such as the real-time
// engines' details files) in a folder of its own beside its final one
// (run_folder.h), and when it ends keeps all of them or none: a result file
// that lacks what could not be written (a full disk, a file larger than the
// process may write, memory that ran out) must never take the place of a
// complete earlier one, and no earlier file may be lost to a run that failed.
// Every file is reached through what the run holds (its descriptors, its own
// folder), never again by a name another account could have changed.
//
//   RunFiles run("qumo::Example::Run()");   // claims the process, or refuses
//   run.OpenAppendedLog({"-l", log});        // at the checks, for a log appended to
//   const RunFiles::Created created = run.Create({{"-o", output}, {"-d", details}}, {}, true);
//   run.LogTo(log, "warn");
//   ... the analysis writes created.hdf[0], created.hdf[1] ...
//   const bool kept = run.Keep();            // false: status 48
//
// A stop signal removes the run's folders (stop_signals.h). A process runs
// one run at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "application/run/folder_locks.h"
#include "application/run/written_paths.h"
#include "foundation/logging.h"
#include "foundation/new_file.h"

namespace H5 {
class H5File;
}

namespace qumo {

namespace hdf {
class LibraryCall;
}

class MemoryExhaustionWatch;
class RunFolder;
class StandardErrorFilter;
struct AppendedLog;
struct RunFile;

class RunFiles {
 public:
  // Claims the process for this run (stop signals, the standard error's
  // filter, standard_error_filter.h) and, on the calling thread, the HDF5
  // library's error handling for the run's refused writes
  // (hdf/hdf_library_calls.h): a run is made and ends on one thread. Throws
  // INVALID_ARGUMENT from `functionName`, changing nothing, while another run
  // of this process has not ended: runs in one process go one after
  // another; STD_EXCEPTION_CAUGHT once memory has run out inside the HDF5
  // library of this process (hdf/hdf_memory_exhaustion.h).
  explicit RunFiles(std::string functionName);
  // A run that ends without Keep keeps none of its files. Releases the
  // process for the next run and puts back the caller's logging.
  ~RunFiles();
  RunFiles(const RunFiles&) = delete;
  RunFiles& operator=(const RunFiles&) = delete;

  struct Created {
    // The HDF5 files, open read-write, in the order asked for (an empty
    // handle for an empty path).
    std::vector<std::shared_ptr<H5::H5File>> hdf;
    // The names under which the other files' writers open them, inside the
    // run's folder, in the order asked for ("" for an empty path). A file
    // named by "-l" is a log (LogTo).
    std::vector<std::string> text;
  };

  // The log `log` ("" for none) that the run appends to in place instead of
  // replacing it, opened as foundation/appended_log.h opens a log. An
  // existing one is opened now, and refused with INVALID_ARGUMENT (naming it
  // and the reason) when it cannot be, is no regular file or belongs to
  // another account; a missing one is created, exclusively, when the run's
  // files are (Create), which refuses one that another account put at the
  // name in between. It is then written only through that descriptor.
  void OpenAppendedLog(const WrittenPath& log);

  // Creates the files of `hdfFiles` (empty HDF5 files, with the build stamp
  // when `stamped`) and of `textFiles` (empty) in the run's folders, all of
  // them or none, then the appended log when it is new: a path the system
  // or the HDF5 library refuses throws INVALID_ARGUMENT naming the option,
  // the path and the reason ("File name too long", "No space left on
  // device", "Too many open files"), once everything the run created is
  // removed.
  Created Create(const std::vector<WrittenPath>& hdfFiles, const std::vector<WrittenPath>& textFiles, bool stamped);

  // The run's HDF5 file for `file`, holding the earlier file's content (a
  // new HDF5 file when there is none), open read-write: a file the run adds
  // to rather than replaces. Refused as Create refuses.
  std::shared_ptr<H5::H5File> CreateContinuation(const WrittenPath& file, bool stamped);

  // Points the logging at the run's log `log` (its path as named on the
  // command line: a "-l" of Create, or the appended log; "" for the standard
  // output) at the level word `logLevel`, through the descriptor the run
  // holds. InitializeLogging with the name the file was created under
  // (Created::text) or with the appended log's path then keeps it there.
  // From then on, the folder of an earlier run stopped before it decided
  // to keep its files, found beside a file the run creates, is named in a
  // warning on the standard error and in the log (those found before, now).
  void LogTo(const std::string& log, const std::string& logLevel);

  // Notes why the file of the run under `temporary` could not be written
  // completely (a code table's writer failed): the run keeps none.
  void NoteWriteFailure(const std::string& temporary, const std::string& reason);

  // Ends the run's files, completed or failed:
  // 1. writes each one out and flushes it to the disk (fsync): every HDF5
  //    file is closed;
  // 2. when every write of the run succeeded (the HDF5 library's to the
  //    run's own files, noted by the files they reached; the logging's to
  //    the run's logs and to the appended log), memory never ran out in the
  //    run's thread (foundation/memory_exhaustion.h) nor inside the HDF5
  //    library (hdf/hdf_memory_exhaustion.h), and every final name
  //    may be replaced by this process,
  //    locks the folders the files go to (folder_locks.h; one held by
  //    another process for longer than the wait keeps them all out),
  //    checks that no unfinished run that had decided holds one of their
  //    names (unfinished_runs.h), writes the list of its folders into each
  //    and decides, at one point for all of them, to keep its files: its
  //    first folder is marked ready, then the others (left_run.h). Then it
  //    moves the files into place one after the other (run_folder_steps.h):
  //    each takes the place of its earlier file by one exchange, the earlier
  //    file going into the run's folder, or is linked to a free name; it gets
  //    the earlier file's permission bits only from this user's file with no
  //    other name that was there when the run made its own, otherwise at
  //    most a new file's; it must be at its name afterwards; the folders are
  //    flushed to the disk and the earlier files removed, and the run's
  //    folders, the first one last. A move that fails marks the run going
  //    back (its first folder first) and puts each earlier file back, but
  //    only where the final name still holds the run's own file: an earlier
  //    file that cannot go back stays in the run's folder, which then stays,
  //    and the report names where it is;
  // 3. otherwise keeps none: removes the run's folders (an HDF5 file not yet
  //    closed stays open, hdf::AbandonFile), leaves every earlier file as it
  //    was, and reports on the standard error, first, the coded message
  //    STD_EXCEPTION_CAUGHT with each file that could not be written or moved
  //    and the system's reason, and what was replaced ("Nothing was
  //    replaced" only when every earlier file is as it was, on the disk).
  // A stop signal is held from the moves to the end of the report. Returns
  // whether the files are in place (true also when there are none). Lets
  // no exception out.
  bool Keep();

 private:
  class Claim;

  void CreateOne(const WrittenPath& file, bool hdf, bool stamped, Created& created);
  void PointLogging(const std::string& log, const std::string& logLevel);
  // Notes a warning about a folder an earlier run left (once), said as soon
  // as the logging is the run's.
  void NoteLeftFolder(const std::string& note);
  void SayLeftFolders();
  RunFolder* FolderFor(const WrittenPath& file);
  void CreateAppendedLog();
  [[noreturn]] void RefuseCreation(const WrittenPath& file, const std::string& reason);
  // Removes what the run created and throws INVALID_ARGUMENT with `text`.
  [[noreturn]] void RefuseRun(const std::string& text);
  void AdoptFileBeside(const std::string& path, int descriptor, int error);
  // Removes the run's folders with everything in them, except what the moves
  // still need (an earlier file that could not be put back).
  void RemoveRunFolders();
  // What Keep does; may throw, which Keep turns into a refusal.
  bool KeepOrThrow();
  // Locks the folders the run's files go to (folder_locks.h); "" when held,
  // otherwise why the files cannot be moved.
  std::string LockDestinations();
  // Writes the list of the run's folders into each of them; "" when done,
  // otherwise why the files cannot be moved.
  std::string WriteFolderLists();
  // From the first folder marked ready to the end of the way back: makes no
  // allocation and lets nothing out, so that nothing can stop it half-way;
  // what each step did is kept in the files' records and keepEnd_.
  void MoveIntoPlace() noexcept;
  // Removes the run's folders once the files are in place or back.
  void RemoveFoldersAfterMoves() noexcept;
  // The report of a keeping that moved files (problems found before them
  // come first); `kept` when all are in place.
  std::string MovesReport(bool kept) const;
  // Each run folder that could not be removed, after `opening`, and the
  // recovery's command for them; "" when none is left.
  std::string RemovalReport(const std::string& opening) const;
  // Keep's end when something was thrown: told by keepEnd_ only.
  bool EndAfterThrow() noexcept;

  std::string functionName_;
  std::unique_ptr<Claim> claim_;
  std::thread::id thread_;
  std::string randomPart_;
  std::unique_ptr<MemoryExhaustionWatch> memoryWatch_;
  // The run's thread's allocation failures before the run: any later one
  // refuses it.
  std::uint64_t exhaustionsBefore_ = 0;
  // The run's own call of the HDF5 library, for its whole length: its
  // refused writes are noted for it (hdf/hdf_library_calls.h).
  std::unique_ptr<hdf::LibraryCall> hdfCall_;
  std::unique_ptr<StandardErrorFilter> errorFilter_;
  LogTarget callersLog_;
  // Guards folders_ and files_ against the creation of a file beside one of
  // them, which the library may make in any thread.
  std::mutex lock_;
  std::vector<std::unique_ptr<RunFolder>> folders_;
  // Folders of a refused creation, already removed.
  std::vector<std::unique_ptr<RunFolder>> removedFolders_;
  std::vector<RunFile> files_;
  // Held from the check for unfinished runs to the removal of the run's
  // folders; released before the folders' descriptors are closed.
  FolderLocks locks_;
  std::unique_ptr<AppendedLog> appendedLog_;
  std::vector<std::string> leftFolderNotes_;
  std::size_t notesSaid_ = 0;
  bool logging_ = false;
  // How the moves ended: read also when no report can be built.
  enum class KeepEnd { kNothingMoved, kKept, kPutBack, kLeft };
  KeepEnd keepEnd_ = KeepEnd::kNothingMoved;
  // A folder step of the moves that failed: readying a folder for the
  // run's decision, marking it ready, or flushing a destination before or
  // after the earlier files went back.
  struct FolderFailure {
    const RunFolder* folder = nullptr;
    int error = 0;
  };
  FolderFailure prepareFailure_;
  FolderFailure readyFailure_;
  FolderFailure flushFailure_;
  FolderFailure flushBackFailure_;
  bool ended_ = false;
};

}  // namespace qumo

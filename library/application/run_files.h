// The file rules of a run: no file the run writes (output, details, log) may
// be one it reads or another one it writes, only regular files are ever
// replaced, and each goes into an existing folder the run may write to.
// Checked before any file is touched, so a mistyped command line cannot
// destroy a recording or earlier results. The output, details and log files
// are written under a temporary name beside their final one and moved into
// place when the run ends, so a run killed part-way leaves the earlier file
// (or none) under the final name.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace H5 {
class H5File;
}

namespace qumo {

// A file the run writes, with the option that named it ("-o", "-d", "-l").
struct WrittenPath {
  std::string option;
  std::string path;  // empty: not written
};

// Throws INVALID_ARGUMENT, naming the option and the path, when a non-empty
// path of `written`
// - names the same file as a non-empty path of `read` or another one of
//   `written` (compared after resolving symbolic links and "..", and as the
//   same file on disk when both exist, which catches hard links),
// - names an existing object that is not a regular file,
// - lies in a folder that does not exist, is no folder, or that this process
//   may not create files in.
// `functionName` is the messages' origination.
void CheckWrittenPaths(const std::vector<WrittenPath>& written, const std::vector<std::string>& read,
                       const std::string& functionName);

// The i-th path of a list of per-recording paths, or "" (not written) when
// the list is shorter.
std::string PathOrNone(const std::vector<std::string>& paths, std::size_t i);

// The temporary name beside `finalPath` under which a run writes it: the final
// name followed by ".partial-" and the process number, so that parallel runs
// never share one.
std::string PartialPath(const std::string& finalPath);

// Moves the file at `partialPath` to `finalPath`, replacing what is there in
// one step. Returns false, with an error line in the log and a line on the
// standard error, when it cannot.
bool MoveIntoPlace(const std::string& partialPath, const std::string& finalPath);

// Creates the HDF5 file a run writes at `finalPath` under PartialPath(finalPath)
// (removed on a stop signal, stop_signal_cleanup.h; an earlier file of that
// name is deleted first; STD_EXCEPTION_CAUGHT from
// `functionName` when it cannot be) and opens it read-write; `stamped` writes
// the build stamp. An empty `finalPath` gives an empty handle: not written.
std::shared_ptr<H5::H5File> CreatePartialFile(const std::string& finalPath, const std::string& functionName,
                                              bool stamped);

// Creates the empty log file a run writes at `finalPath` under
// PartialPath(finalPath), which it returns: removed on a stop signal, an
// earlier file of that name deleted first (STD_EXCEPTION_CAUGHT from
// `functionName` when it cannot be), INVALID_FILE when it cannot be created.
// Moved into place with MoveIntoPlace when the run ends.
std::string CreatePartialLog(const std::string& finalPath, const std::string& functionName);

// At the end of a run that created `file` with CreatePartialFile, completed or
// failed: flushes it and moves it from its temporary name to `finalPath`. The
// handle stays open (and goes on writing to the moved file). Returns false
// when the file could not be moved (MoveIntoPlace); an empty handle is
// nothing to move.
bool MoveFileIntoPlace(const std::shared_ptr<H5::H5File>& file, const std::string& finalPath);

// Writes out what the HDF5 library holds of `file` (nothing for an empty
// handle). A failure is left to MoveFileIntoPlace, which flushes again and
// reports it.
void WriteOut(const std::shared_ptr<H5::H5File>& file);

// A file the run created with CreatePartialFile, with its final name.
struct FinishedFile {
  std::shared_ptr<H5::H5File> file;  // empty: not written
  std::string finalPath;
};

// At the end of a run, completed or failed: writes every file out, then moves
// them all into place together (MoveIntoPlaceTogether, stop_signal_cleanup.h),
// so that a stop signal leaves all of them new or all of them as they were.
// Returns false when one could not be moved.
bool MoveFilesIntoPlaceTogether(const std::vector<FinishedFile>& files);

}  // namespace qumo

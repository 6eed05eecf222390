// The file rules of a run: no file the run writes (output, details, log) may
// be one it reads or another one it writes, only regular files are ever
// replaced, and each goes into an existing folder the run may write to.
// Checked before any file is touched, so a mistyped command line cannot
// destroy a recording or earlier results. The output, details and log files
// are written under a temporary name beside their final one and moved into
// place when the run ends (run_file_keeping.h), so a run killed part-way
// leaves the earlier file (or none) under the final name.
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
//   `written`, or as the temporary name of one of `written` (compared after
//   resolving symbolic links and "..", and as the same file on disk when
//   both exist, which catches hard links),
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

// Why this process cannot write a file at `path` ("" when it can): the
// system's reason, such as "File name too long". Opens the file for
// appending, as the logging set-up does, creating it when it is missing (and
// removing again a file it created).
std::string WriteRefusal(const std::string& path);

// Throws INVALID_ARGUMENT from `functionName` when WriteRefusal(`path`) gives
// a reason, naming the option, the file it names (`finalPath`, of which
// `path` is the final or the temporary name) and the system's reason: a run
// refuses such a file before it replaces anything.
void AssertWritable(const std::string& option, const std::string& finalPath, const std::string& path,
                    const std::string& functionName);

// Creates the HDF5 file a run writes at `finalPath` under PartialPath(finalPath)
// (removed on a stop signal, stop_signal_cleanup.h; an earlier file of that
// name is deleted first; STD_EXCEPTION_CAUGHT from
// `functionName` when it cannot be) and opens it read-write; `stamped` writes
// the build stamp. An empty `finalPath` gives an empty handle: not written.
std::shared_ptr<H5::H5File> CreatePartialFile(const std::string& finalPath, const std::string& functionName,
                                              bool stamped);

// The temporary files of a run.
struct TemporaryFiles {
  // The HDF5 files, open, in the order they were asked for (empty for an
  // empty path).
  std::vector<std::shared_ptr<H5::H5File>> hdf;
  // The temporary names of the logs, in the order they were asked for (""
  // for an empty path).
  std::vector<std::string> logs;
};

// Creates the temporary files of a run, the HDF5 files (CreatePartialFile)
// and then the logs (CreatePartialLog) of the non-empty paths, all of them or
// none: a path that the system or the HDF5 library refuses ends the run with
// INVALID_ARGUMENT from `functionName`, naming the option, the path and the
// reason ("File name too long", "No space left on device"), once every
// temporary file the run created so far is removed (RemoveTemporaryFiles,
// stop_signal_cleanup.h) and the HDF5 files of this call are left open
// (hdf::AbandonFile).
TemporaryFiles CreateTemporaryFiles(const std::vector<WrittenPath>& hdfFiles, const std::vector<WrittenPath>& logs,
                                    const std::string& functionName, bool stamped);

// Creates the empty log file a run writes at `finalPath` under
// PartialPath(finalPath), which it returns: removed on a stop signal, an
// earlier file of that name deleted first (STD_EXCEPTION_CAUGHT from
// `functionName` when it cannot be), INVALID_FILE with the system's reason
// when it cannot be created.
// Kept or removed with the run's other files when the run ends
// (run_file_keeping.h).
std::string CreatePartialLog(const std::string& finalPath, const std::string& functionName);

}  // namespace qumo

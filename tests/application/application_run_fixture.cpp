/*
 * Runs an application under test and gives tests the means to inspect what it printed and wrote.
 * Run executes it inside the test's own process, while RunProgramInChild prepares arguments,
 * environment and pipes, forks, applies the requested limits in the child just before execve, and
 * then collects both streams until they end before it reaps the child. The environment comes from
 * two steps: one picks a library to preload, the other merges it into the test's variables. The
 * remaining functions write small input files, list or snapshot folders, and read log tables,
 * messages and simulated strides back for comparison.
 */
#include "application_run_fixture.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <regex>
#include <sstream>

#include "foundation/label_map.h"
#include "foundation/logging.h"
#include "hdf/hdf_file.h"
#include "recording/monitor_set.h"
#include "support/hdf_read_back.h"
#include "support/monitor_set_fixture.h"
#include "support/recording_writer.h"
#include "support/system_call_filter.h"
#include "support/thrown_message.h"

extern char** environ;

namespace qumo::testing {
namespace {

constexpr double kSecondsPerMinute = 60.0;
// Together with the seconds per minute this turns a stride duration into a cadence: a stride of
// 1.2 s gives 2 * 60 / 1.2 = 100 steps per minute.
constexpr double kStepsPerStride = 2.0;

// Looks only among the direct members of `group`, so a nested path is asked one level at a time,
// as ErrorNotes does.
bool HasMember(const H5::H5File& file, const std::string& group, const std::string& name) {
  const std::vector<std::string> members = GroupMembers(file, group);
  return std::find(members.begin(), members.end(), name) != members.end();
}

// The words of a command line with "@name" turned into paths in `folder`.
std::vector<std::string> ProgramWords(const TempDirectory& folder, const std::string& program,
                                      const std::vector<std::string>& words) {
  std::vector<std::string> line = {program};
  for (const std::string& word : words) {
    // Only a leading "@" counts: "@out.h5" becomes a path in the folder, "a@b" is passed on as it
    // is. The program's own path, the first word of the line, is never converted.
    line.push_back(word.rfind('@', 0) == 0 ? folder.File(word.substr(1)) : word);
  }
  return line;
}

// What a library preloaded into a program changes for it: the library
// (empty: none) and the variables that tell it what to do.
struct Preloaded {
  std::string library;
  std::vector<std::string> variables;  // "NAME=value"
  // Added to the sanitizers' options, which the sanitized programs need
  // to accept a library loaded before their runtime.
  std::string sanitizerOptions;
};

// The library that makes the close of `failingClose` fail
// (tests/support/preload/failing_close.c), or the one that makes an
// allocation of the run fail (tests/support/preload/failing_allocation.cpp),
// as `conditions` ask; at most one of them.
template <typename Conditions>
Preloaded PreloadedFor(const Conditions& conditions) {
  // The conditions' type is deduced because ChildConditions is a protected member of
  // ApplicationRunTest, which a free function may not name.
  Preloaded preloaded;
  if (!conditions.failingClose.empty()) {
    preloaded.library = QUMO_FAILING_CLOSE_LIBRARY;
    preloaded.variables.push_back("QUMO_FAILING_CLOSE=" + conditions.failingClose);
    if (conditions.failingCloseAfterReading) {
      preloaded.variables.push_back("QUMO_FAILING_CLOSE_AFTER_READING=1");
    }
    // It only wraps close() and pread(), allocating nothing.
    preloaded.sanitizerOptions = "verify_asan_link_order=0";
  } else if (conditions.failingAllocation > 0 || !conditions.allocationCountFile.empty()) {
    preloaded.library = QUMO_FAILING_ALLOCATION_LIBRARY;
    // All four variables are set even when their value is 0 or empty, so that ChildEnvironment
    // drops inherited variables of the same names.
    preloaded.variables.push_back("QUMO_FAILING_ALLOCATION=" + std::to_string(conditions.failingAllocation));
    preloaded.variables.push_back("QUMO_ALLOCATIONS_FILE=" + conditions.allocationCountFile);
    preloaded.variables.push_back("QUMO_FAILING_ALLOCATION_TRACE=" + conditions.allocationTraceFile);
    preloaded.variables.push_back(std::string("QUMO_ALLOCATIONS_FROM_START=") +
                                  (conditions.allocationsFromStart ? "1" : "0"));
    // Its allocators hand the sanitizers' own blocks out; a fault is left to
    // the program's handling, as in a build without the sanitizers. The
    // stacks of blocks are unwound through the library's frames (it keeps
    // its frame pointers), as in every other sanitized run: unwinding each
    // in full through libraries without them would more than double the
    // cost of every run.
    preloaded.sanitizerOptions =
        "verify_asan_link_order=0:handle_segv=0:handle_sigbus=0:handle_sigfpe=0:"
        "suppressions=" QUMO_FAILING_ALLOCATION_SANITIZER_SUPPRESSIONS;
  }
  return preloaded;
}

// The test's environment with `preloaded`, and without the heap tuning when
// `defaultHeap`.
std::vector<std::string> ChildEnvironment(const Preloaded& preloaded, bool defaultHeap) {
  // The "=" is part of the comparison, so a variable whose name merely begins with `name` does not
  // match.
  const auto named = [](const std::string& variable, const std::string& name) {
    return variable.compare(0, name.size() + 1, name + "=") == 0;
  };
  // Variables that must not be inherited next to their new values. The list takes effect only when
  // a library is preloaded; otherwise the test's own LD_PRELOAD and ASAN_OPTIONS pass through
  // unchanged.
  std::vector<std::string> replaced = {"LD_PRELOAD", "ASAN_OPTIONS"};
  for (const std::string& variable : preloaded.variables) {
    replaced.push_back(variable.substr(0, variable.find('=')));
  }
  std::vector<std::string> environment;
  std::string sanitizerOptions;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string variable = *entry;
    if (defaultHeap && variable.rfind("MALLOC_", 0) == 0) {
      continue;
    }
    if (preloaded.library.empty() || std::none_of(replaced.begin(), replaced.end(),
                                                  [&](const std::string& name) { return named(variable, name); })) {
      environment.push_back(variable);
    } else if (named(variable, "ASAN_OPTIONS")) {
      // Inherited options are kept in front of the added ones, joined by a colon: "detect_leaks=0"
      // becomes "detect_leaks=0:verify_asan_link_order=0". Without an inherited variable the
      // string stays empty and no stray colon appears.
      sanitizerOptions = variable.substr(std::string("ASAN_OPTIONS=").size()) + ":";
    }
  }
  if (!preloaded.library.empty()) {
    environment.push_back("LD_PRELOAD=" + preloaded.library);
    environment.insert(environment.end(), preloaded.variables.begin(), preloaded.variables.end());
    environment.push_back("ASAN_OPTIONS=" + sanitizerOptions + preloaded.sanitizerOptions);
  }
  return environment;
}

// The pointers borrow the strings of `line`, which must outlive them and stay unmodified until the
// program is started. The closing null pointer is how execve and posix_spawn find the end of the
// list.
std::vector<char*> ArgumentPointers(std::vector<std::string>& line) {
  std::vector<char*> argv;
  for (std::string& word : line) {
    argv.push_back(word.data());
  }
  argv.push_back(nullptr);
  return argv;
}

}  // namespace

// Needed for Run, which executes the application in the test's process; a child program changes
// only its own state.
void ApplicationRunTest::TearDown() {
  Logging::InitError();
  LabelMap::Reset();
}

std::string ApplicationRunTest::WriteInput(const std::string& name) const {
  Recording recording;
  recording.units = {StillUnit("SI-000001", "Lumbar", 256)};
  WriteRecording(File(name), recording);
  return File(name);
}

std::string ApplicationRunTest::WriteOldResults(const std::string& name) const {
  H5::H5File file(File(name), H5F_ACC_TRUNC);
  // The extent has to match the array below, since write() takes as many elements from it as the
  // data space holds.
  const hsize_t size = 3;
  H5::DataSpace space(1, &size);
  const double values[] = {1.0, 2.0, 3.0};
  file.createDataSet("old", H5::PredType::NATIVE_DOUBLE, space).write(values, H5::PredType::NATIVE_DOUBLE);
  return File(name);
}

std::string ApplicationRunTest::WriteText(const std::string& name, const std::string& text) const {
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before its path is handed out.
  std::ofstream(File(name)) << text;
  return File(name);
}

std::vector<std::string> ApplicationRunTest::FolderEntries() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(File(""))) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no defined order; sorting lets tests compare the list directly.
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> ApplicationRunTest::TemporaryFilesOf(const std::string& name) const {
  // The whole name must match, ending in exactly twelve lowercase letters or digits, as in
  // "out.h5.partial-abc123def456". LeftOvers is looser and reports a name with ".partial-"
  // anywhere in it.
  static const std::regex kRunFolder(R"(.*\.partial-[a-z0-9]{12})");
  std::vector<std::string> paths;
  for (const std::string& entry : FolderEntries()) {
    if (!std::regex_match(entry, kRunFolder)) {
      continue;
    }
    for (const char* files : {"/new/", "/ready/"}) {
      // The run may still be working and remove its folder after it was listed; with an error code
      // the lookup then answers no instead of throwing.
      std::error_code error;
      if (std::filesystem::exists(File(entry + files + name), error)) {
        paths.push_back(File(entry + files + name));
      }
    }
  }
  return paths;
}

std::vector<std::string> ApplicationRunTest::LeftOvers() const {
  std::vector<std::string> left;
  for (const std::string& entry : FolderEntries()) {
    if (entry.find(".partial-") != std::string::npos || entry.find(".earlier-") != std::string::npos) {
      left.push_back(entry);
    }
  }
  return left;
}

RunResult ApplicationRunTest::Run(std::unique_ptr<Application> test, const std::vector<std::string>& words) const {
  // Stands where argv[0] would be. The words follow unchanged: "@name" is not turned into a path
  // here, unlike in the functions that start a program.
  std::vector<std::string> commandLine = {"TestProgram"};
  commandLine.insert(commandLine.end(), words.begin(), words.end());
  test->SetInputArguments(commandLine);
  RunResult result;
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  // Capturing starts after the arguments are set, so only what the run itself prints is collected.
  // Google Test allows one capture per stream at a time, so a behaviour must not start its own or
  // call Run again.
  result.status = test->RunApplication();
  result.standardError = ::testing::internal::GetCapturedStderr();
  result.standardOutput = ::testing::internal::GetCapturedStdout();
  return result;
}

RunResult ApplicationRunTest::Run(std::function<void(Application&)> behaviour,
                                  const std::vector<std::string>& words) const {
  return Run(std::make_unique<ScriptedTest>(std::move(behaviour)), words);
}

RunResult ApplicationRunTest::RunProgram(const std::string& program, const std::vector<std::string>& words) const {
  return RunProgramInChild(program, words, ChildConditions{});
}

RunResult ApplicationRunTest::RunProgramInChild(const std::string& program, const std::vector<std::string>& words,
                                                const ChildConditions& conditions) const {
  // The words, the environment and the folder are built before the fork, so the child only has to
  // use them. `argv` and `envp` point into `line` and `environment`, which therefore stay alive
  // and unchanged.
  std::vector<std::string> line = ProgramWords(folder_, program, words);
  std::vector<char*> argv = ArgumentPointers(line);
  // All bits set stands for no limit. This also decides whether the heap tuning is left out of the
  // environment.
  const bool addressSpaceLimited = conditions.addressSpaceLimit != ~std::uint64_t{0};
  std::vector<std::string> environment = ChildEnvironment(PreloadedFor(conditions), addressSpaceLimited);
  std::vector<char*> envp = ArgumentPointers(environment);
  const std::string folder = File("");
  // Pipes, not files, take the streams: a file-size limit must not cut them.
  int output[2] = {-1, -1};
  int error[2] = {-1, -1};
  RunResult run;
  // Close-on-exec keeps the original pipe ends out of the started program, and out of others
  // started meanwhile, where a spare writing end would delay the end of file. The copies made by
  // dup2 do not carry the flag and survive.
  if (pipe2(output, O_CLOEXEC) != 0 || pipe2(error, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "no pipes for the program's streams";
    return run;
  }
  // A stream nobody reads has no reading end left in any process.
  if (conditions.closedOutput) {
    // Closed before the fork, so the child inherits no copy; the -1 keeps the stream out of the
    // poll list below.
    close(output[0]);
    output[0] = -1;
  }
  if (conditions.closedError) {
    close(error[0]);
    error[0] = -1;
  }
  const pid_t child = fork();
  if (child == 0) {
    // Soft and hard limit are set alike, so an unprivileged program cannot raise its limit again.
    const rlimit limit{conditions.fileSizeLimit, conditions.fileSizeLimit};
    const rlimit addressSpace{conditions.addressSpaceLimit, conditions.addressSpaceLimit};
    const rlimit descriptors{conditions.descriptorLimit, conditions.descriptorLimit};
    const auto user = static_cast<uid_t>(conditions.user);
    // The order matters: supplementary groups and group are changed while the process still has
    // the right to, and the user last, because giving up root takes that right away. The user's
    // number serves as the group's too.
    const bool asUser = conditions.user < 0 || (setgroups(0, nullptr) == 0 && setgid(user) == 0 && setuid(user) == 0);
    if (conditions.umask >= 0) {
      umask(static_cast<mode_t>(conditions.umask));
    }
    // Runs after the change of user, so the folder and the program must be accessible to that
    // user. The two signals are reset because an ignored signal stays ignored across execve. The
    // refusal of system calls comes last, after the other preparations have been made.
    if (!asUser || dup2(output[1], STDOUT_FILENO) < 0 || dup2(error[1], STDERR_FILENO) < 0 ||
        chdir(folder.c_str()) != 0 || signal(SIGXFSZ, SIG_DFL) == SIG_ERR || signal(SIGPIPE, SIG_DFL) == SIG_ERR ||
        setrlimit(RLIMIT_FSIZE, &limit) != 0 || (addressSpaceLimited && setrlimit(RLIMIT_AS, &addressSpace) != 0) ||
        (conditions.descriptorLimit > 0 && setrlimit(RLIMIT_NOFILE, &descriptors) != 0) ||
        access(program.c_str(), X_OK) != 0 ||
        (conditions.refusedNewerProcessCalls != 0 &&
         !RefuseNewerProcessCalls(conditions.refusedNewerProcessCalls))) {
      // _exit leaves without running the test process's exit handlers or flushing its copied
      // stream buffers, which would otherwise happen a second time in the child.
      _exit(125);
    }
    // Must follow dup2, which would open descriptors 1 and 2 again.
    for (const int descriptor : conditions.closedDescriptors) {
      close(descriptor);
    }
    execve(program.c_str(), argv.data(), envp.data());
    // Reached only when execve failed, as it does not return otherwise.
    _exit(125);
  }
  // The parent must give up its writing ends, or the reads below would never see the end of the
  // streams.
  close(output[1]);
  close(error[1]);
  std::vector<pollfd> streams;
  // Runs parallel to `streams`: entry k receives the text of stream k. With the output closed,
  // entry 0 is the standard error.
  std::vector<std::string*> texts;
  if (output[0] >= 0) {
    streams.push_back({output[0], POLLIN, 0});
    texts.push_back(&run.standardOutput);
  }
  if (error[0] >= 0) {
    streams.push_back({error[0], POLLIN, 0});
    texts.push_back(&run.standardError);
  }
  // One deadline for the whole run. The wait is recomputed before each poll, so output does not
  // extend it: with 10 s allowed, a poll after 4 s waits at most 6000 ms.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(conditions.timeoutSeconds);
  // Both streams are served in one loop, so that the program cannot block on one full pipe while
  // the test waits on the other. The loop ends when the streams end, which is later than the
  // program's exit if a descendant still holds them.
  for (std::size_t open = streams.size(); open > 0;) {
    int wait = -1;
    if (conditions.timeoutSeconds > 0) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      // A negative wait means forever to poll, so a deadline already passed is clamped to 0.
      wait = static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
    }
    const int ready = poll(streams.data(), streams.size(), wait);
    if (ready == 0) {
      ADD_FAILURE() << program << " was still running after " << conditions.timeoutSeconds << " s: killed";
      // The wait below still reaps the child and records SIGKILL; text read so far is kept.
      kill(child, SIGKILL);
      break;
    }
    if (ready < 0) {
      break;
    }
    for (std::size_t k = 0; k < streams.size(); ++k) {
      // Any event counts, not just POLLIN: when the writers are gone, poll may report only a
      // hang-up, and the read then returns 0. Data beyond one buffer is reported again in the next
      // round.
      if (streams[k].fd >= 0 && streams[k].revents != 0) {
        char buffer[4096];
        const ssize_t got = read(streams[k].fd, buffer, sizeof buffer);
        if (got > 0) {
          texts[k]->append(buffer, static_cast<std::size_t>(got));
        } else {
          close(streams[k].fd);
          // poll skips negative descriptors, so the entry is retired without shifting the indexes
          // shared with `texts`.
          streams[k].fd = -1;
          --open;
        }
      }
    }
  }
  // Closes what an early end of the loop left open. This comes before the wait, so a program still
  // writing gets an error or signal instead of blocking on a full pipe.
  for (const pollfd& stream : streams) {
    if (stream.fd >= 0) {
      close(stream.fd);
    }
  }
  int raw = 0;
  // After a failed fork `child` is -1, which waitpid would take as any child, such as one from
  // StartProgram; the result then keeps its initial status of -1.
  if (child > 0 && waitpid(child, &raw, 0) == child) {
    // An exit with 3 gives status 3 and signal 0; an end by SIGKILL gives status -1 and signal 9.
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.signal = WIFSIGNALED(raw) ? WTERMSIG(raw) : 0;
  }
  return run;
}

pid_t ApplicationRunTest::StartProgram(const std::string& program, const std::vector<std::string>& words) const {
  std::vector<std::string> line = ProgramWords(folder_, program, words);
  std::vector<char*> argv = ArgumentPointers(line);
  pid_t child = 0;
  // Unlike RunProgram, the program keeps the test's working directory and unchanged environment. A
  // failed start is a non-fatal test failure, so the function still returns.
  EXPECT_EQ(posix_spawn(&child, program.c_str(), nullptr, nullptr, argv.data(), environ), 0);
  return child;
}

std::map<std::string, EntryState> Snapshot(const std::string& folder) {
  namespace fs = std::filesystem;
  std::map<std::string, EntryState> entries;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
    EntryState state;
    // Asks about the entry itself; status() would report the type of a link's target.
    state.type = entry.symlink_status().type();
    if (state.type == fs::file_type::symlink) {
      state.linkTarget = fs::read_symlink(entry.path()).string();
    } else {
      // These two queries follow links and would fail on a dangling one, so links keep the default
      // values. Content is read from regular files only, since a directory has none and a pipe
      // could block.
      state.modified = fs::last_write_time(entry.path());
      state.hardLinks = fs::hard_link_count(entry.path());
      if (state.type == fs::file_type::regular) {
        state.content = ReadWholeFile(entry.path().string());
      }
    }
    // Named as listed: fs::relative would resolve a link to its target.
    entries[entry.path().lexically_relative(folder).string()] = state;
  }
  return entries;
}

bool HasRootAttribute(const std::string& file, const std::string& name) {
  return OpenForReading(file).attrExists(name);
}

std::vector<std::string> ErrorNotes(const std::string& file) {
  const H5::H5File h5 = OpenForReading(file);
  // "/Log" is confirmed first, because only then can its members be listed.
  if (!HasMember(h5, "/", "Log") || !HasMember(h5, "/Log", "Error")) {
    return {};
  }
  return DescriptionRecords(h5, "/Log/Error");
}

std::vector<std::string> MessageNames(const std::string& file) {
  const H5::H5File h5 = OpenForReading(file);
  return HasMember(h5, "/", "Messages") ? GroupMembers(h5, "/Messages") : std::vector<std::string>{};
}

MessageCode RecordingModelRefusal(const std::string& path) {
  // Opening the file happens inside the callable too, so a refusal at that stage is caught like
  // one from the constructor.
  return ThrownMessage([&] { monitors::MonitorSet refused(hdf::H5OpenFile(path, H5F_ACC_RDONLY), nullptr, nullptr); })
      .code;
}

// An HDF5 lookup of a path with a missing intermediate group fails instead of
// answering no, so each prefix is looked up in turn.
bool PathExists(const H5::H5File& file, const std::string& path) {
  std::string prefix;
  // Skips the leading slash the path must have. "/Messages/A" is looked up as "/Messages", then as
  // "/Messages/A"; the last part ends at the path's size, which puts `start` beyond it and ends
  // the loop.
  std::size_t start = 1;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    prefix += "/" + path.substr(start, end - start);
    if (!file.nameExists(prefix)) {
      return false;
    }
    start = end + 1;
  }
  return true;
}

double MessageCount(const std::string& file, const std::string& name) {
  const H5::H5File h5 = OpenForReading(file);
  if (!PathExists(h5, "/Messages/" + name)) {
    return 0.0;
  }
  return AttributeDouble(h5, "/Messages/" + name, "count");
}

// An empty `part` is found in every text.
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string Unwrapped(const std::string& text) {
  std::istringstream stream(text);
  std::string words;
  // Extraction skips blanks and line ends alike, so leading and trailing ones vanish: "  --out\n
  // FILE " becomes "--out FILE".
  for (std::string word; stream >> word;) {
    words += (words.empty() ? "" : " ") + word;
  }
  return words;
}

TruthMeans StraightStrideMeans(const GroundTruth& truth) {
  std::vector<const StrideTruth*> straight;
  for (const StrideTruth& stride : truth.strides) {
    const bool inTurn = std::any_of(truth.turns.begin(), truth.turns.end(), [&](const TurnTruth& turn) {
      // Strict comparisons: with a turn from 4.0 to 6.0, a stride from 2.9 to 4.0 only touches it
      // and counts as straight, while one from 3.5 to 4.6 is left out.
      return stride.end > turn.start && stride.start < turn.end;
    });
    if (!inTurn) {
      straight.push_back(&stride);
    }
  }
  TruthMeans means;
  for (const StrideTruth* stride : straight) {
    means.duration += stride->duration / straight.size();
    // Averages the cadences of the single strides, which differs from the cadence of the mean
    // duration: 1.0 s and 1.5 s give 120 and 80, so 100, whereas 1.25 s would give 96. With no
    // straight stride the loop does not run and all means stay 0.
    means.cadence += kStepsPerStride * kSecondsPerMinute / stride->duration / straight.size();
    means.length += stride->length / straight.size();
  }
  return means;
}

double Mean(const std::vector<double>& values) {
  // The 0.0 makes the sum run in double; an integer 0 would truncate at each step. An empty list
  // gives NaN, not 0.
  return std::accumulate(values.begin(), values.end(), 0.0) / values.size();
}

}  // namespace qumo::testing

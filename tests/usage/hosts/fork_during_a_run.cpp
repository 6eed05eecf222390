// A host thread forks (without exec) while a run of a test class lasts on
// another thread: the child is the host's and touches nothing of the run.
// Each scenario runs in a process of its own, whose run must keep its files:
// - the child is stopped by TERM: it ends by TERM, and the run keeps its
//   files (0);
// - the child calls exit(7) with errno ENOMEM: it ends with 7, and the run
//   keeps its files (0);
// - the child lives on while the run's process is killed (KILL) in the
//   middle of the run: the recovery of the run's folder is not refused for
//   a run that still holds it (the lock on it was the run's alone).
#include <sys/prctl.h>

#include <cerrno>
#include <thread>

#include "host_support.h"

namespace {

// Statuses of a process whose run forked a child.
enum ForkOutcome { kAsItShould = 0, kNoChild = 3, kChildEndedOtherwise, kRunFailed, kFilesNotKept };

// Runs the sway test into `folder` and, while it is in its analysis, forks
// a child on a host thread that runs `child` (after telling the host thread
// it is there); `endChild` then ends it from the host thread, which waits
// for it and judges its wait status with `childEndedRight`.
int RunThatForks(const std::string& recording, const std::string& folder, const std::function<void()>& child,
                 const std::function<void(pid_t)>& endChild, const std::function<bool(int)>& childEndedRight) {
  host::MakeEmptyFolder(folder);
  host::PausedSway test;
  test.SetInputArguments(host::SwayWords(recording, folder));
  int outcome = kAsItShould;
  std::thread hostThread([&] {
    test.AwaitStarted();
    int there[2];
    if (pipe(there) != 0) {
      outcome = kNoChild;
      test.Go();
      return;
    }
    const pid_t forked = fork();
    if (forked == 0) {
      close(there[0]);
      const char ready = 1;
      if (write(there[1], &ready, 1) != 1) {
        _exit(120);
      }
      child();
      _exit(121);
    }
    close(there[1]);
    char ready = 0;
    if (forked < 0 || read(there[0], &ready, 1) != 1) {
      outcome = kNoChild;
    } else {
      endChild(forked);
      int status = 0;
      if (waitpid(forked, &status, 0) != forked || !childEndedRight(status)) {
        std::cout << "the forked child ended with " << host::Described(status) << std::endl;
        outcome = kChildEndedOtherwise;
      }
    }
    close(there[0]);
    test.Go();
  });
  const int status = test.RunApplication();
  hostThread.join();
  if (outcome != kAsItShould) {
    return outcome;
  }
  if (status != 0) {
    return kRunFailed;
  }
  return host::Joined(host::Entries(folder)) == "det.h5 out.h5 run.log" ? kAsItShould : kFilesNotKept;
}

// The run's folder in `folder` ("" while there is none).
std::string RunFolderIn(const std::string& folder) {
  for (const std::string& name : host::Entries(folder)) {
    if (name.find(".partial-") != std::string::npos) {
      return folder + "/" + name;
    }
  }
  return "";
}

// The run's process is killed while the child it forked lives on; the
// recovery of what the run left is then run beside the child.
void RecoveryBesideTheChild(const std::string& recording, const std::string& folder, const std::string& prefix,
                            host::Checks& checks) {
  host::MakeEmptyFolder(folder);
  int forkedPid[2];
  if (pipe(forkedPid) != 0) {
    checks.Expect(false, "no pipe");
    return;
  }
  std::cout.flush();
  const pid_t run = fork();
  if (run == 0) {
    close(forkedPid[0]);
    host::PausedSway test;
    test.SetInputArguments(host::SwayWords(recording, folder));
    std::thread hostThread([&] {
      test.AwaitStarted();
      const pid_t child = fork();
      if (child == 0) {
        pause();
        _exit(0);
      }
      if (write(forkedPid[1], &child, sizeof child) != sizeof child) {
        _exit(3);
      }
      // The run stays in its analysis until it is killed.
      pause();
    });
    test.RunApplication();
    _exit(4);
  }
  close(forkedPid[1]);
  pid_t child = -1;
  const bool forked = run > 0 && read(forkedPid[0], &child, sizeof child) == sizeof child;
  close(forkedPid[0]);
  checks.Expect(forked, "the run's process forked no child");
  const std::string left = RunFolderIn(folder);
  checks.Expect(!left.empty(), "the run made no folder of its own");
  if (run > 0) {
    kill(run, SIGKILL);
    waitpid(run, nullptr, 0);
  }
  if (forked && !left.empty()) {
    const std::string command =
        "'" + prefix + "/bin/qumo-recover-run' '" + left + "' > '" + folder + "/recovery.txt' 2>&1";
    const int recovered = std::system(command.c_str());
    checks.Expect(WIFEXITED(recovered) && WEXITSTATUS(recovered) == 0,
                  "the recovery beside the forked child ended with " + host::Described(recovered) + ": " +
                      host::ReadWholeFile(folder + "/recovery.txt"));
    checks.Expect(RunFolderIn(folder).empty(), "the run's folder is still there after the recovery");
  }
  if (child > 0) {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const host::Arguments arguments = host::ReadArguments(argc, argv);
  const std::string& recording = arguments.recording;
  const std::string& scratch = arguments.scratch;
  const std::string& prefix = arguments.prefix;
  // The forked children of the processes started here end up here.
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  host::Checks checks;

  const int stopped = host::InChild([&] {
    return RunThatForks(
        recording, scratch + "/term", [] { pause(); }, [](pid_t child) { kill(child, SIGTERM); },
        [](int status) { return WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM; });
  });
  checks.Expect(WIFEXITED(stopped) && WEXITSTATUS(stopped) == kAsItShould,
                "a child forked during a run and stopped by TERM: the run's process ended with " +
                    host::Described(stopped) + " (3: no child; 4: the child ended otherwise; 5: the run failed; " +
                    "6: its files were not kept)");

  const int exited = host::InChild([&] {
    return RunThatForks(
        recording, scratch + "/exit",
        [] {
          errno = ENOMEM;
          std::exit(7);
        },
        [](pid_t) {}, [](int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 7; });
  });
  checks.Expect(
      WIFEXITED(exited) && WEXITSTATUS(exited) == kAsItShould,
      "a child forked during a run that calls exit(7): the run's process ended with " + host::Described(exited));

  RecoveryBesideTheChild(recording, scratch + "/recovery", prefix, checks);
  return checks.Status();
}

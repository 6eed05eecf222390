// Every program under an address-space limit (prlimit --as, as batch systems
// and shared machines set one), at limits around the least its run fits in:
// each run either completes with all its files or ends by itself with the
// status of memory exhaustion (48), leaving every file as it was; none ends
// by a signal or gets stuck. A BLAS that maps buffers of its own where the
// run cannot report a refusal would break that (OpenBLAS's threaded build
// ended the process with SIGINT or retried for ever); the programs' BLAS
// maps none, so a run needs little more than the program takes to start.
// Limits just above the least the program starts under are left out: there
// the HDF5 library's own allocations fail while it opens the input, and
// Debian's 1.10.8 then crashes inside its metadata cache (SIGSEGV; also with
// the BLAS the programs loaded before): exhaustion inside the HDF5 library,
// not the linear algebra's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <string>
#include <vector>

#include "ankle_walk_input.h"
#include "application_run_fixture.h"
#include "foundation/message_code.h"
#include "support/build_variant.h"
#include "support/hdf_read_back.h"
#include "support/whole_file.h"
#include "writing_program_fixture.h"

namespace qumo {
namespace {

namespace fs = std::filesystem;

using testing::RunResult;

constexpr std::uint64_t kMebibyte = std::uint64_t{1} << 20;
// The limits tried lie on steps of this many MiB, up to the most.
constexpr std::uint64_t kStepMebibytes = 4;
constexpr std::uint64_t kMostMebibytes = 1024;
// The steps tried below the least limit a run completes within.
constexpr int kStepsBelow = 3;
// MiB above the least the program starts under where no limit is tried.
constexpr std::uint64_t kOpeningMebibytes = 8;
// OpenBLAS's buffer (128 MiB): these runs need less than that beyond what
// the program takes to start.
constexpr std::uint64_t kBlasBufferMebibytes = 128;
// Far longer than any of these runs takes: a run still going then is stuck.
constexpr int kStuckAfterSeconds = 60;

class ProgramAddressSpace : public testing::WritingProgramTest {
 protected:
  void SetUp() override {
    if (testing::SanitizedBuild()) {
      GTEST_SKIP() << "the sanitizers' runtime needs an unlimited address space";
    }
  }

  ChildConditions Limited(std::uint64_t mebibytes) const {
    ChildConditions limited;
    limited.addressSpaceLimit = mebibytes * kMebibyte;
    limited.timeoutSeconds = kStuckAfterSeconds;
    return limited;
  }

  // The least limit (MiB, on the steps) under which the program starts at
  // all, asked for its version: below it the loader cannot map its
  // libraries, before any code of the program runs. What that takes depends
  // on the libraries and the machine.
  std::uint64_t LeastToStart() const {
    for (std::uint64_t mebibytes = kStepMebibytes; mebibytes < kMostMebibytes; mebibytes += kStepMebibytes) {
      if (RunIt({"--version"}, Limited(mebibytes)).status == 0) {
        return mebibytes;
      }
    }
    ADD_FAILURE() << "the program did not start under any limit below " << kMostMebibytes << " MiB";
    return kMostMebibytes;
  }

  // Runs the program under `mebibytes` of address space with earlier files
  // at every name it writes. Returns whether the run completed, all its
  // files written; one that did not must have ended with 48 and left every
  // file as it was.
  bool RunCompletes(std::uint64_t mebibytes) {
    SCOPED_TRACE(std::to_string(mebibytes) + " MiB of address space");
    for (const std::string& name : WrittenNames()) {
      WriteText(name, "earlier " + name);
    }
    const std::map<std::string, testing::EntryState> before = testing::Snapshot(File(""));
    const RunResult run = RunIt(Words(""), Limited(mebibytes));
    EXPECT_EQ(run.signal, 0) << run.standardError;
    EXPECT_EQ(LeftOverFiles(""), std::vector<std::string>{});
    if (run.status == GetParam().kept) {
      for (const std::string& name : WrittenNames()) {
        EXPECT_NE(testing::ReadWholeFile(File(name)), "earlier " + name) << name << " was not written";
      }
      return true;
    }
    // Memory exhaustion: the run's failure, reported as such.
    EXPECT_EQ(run.status, STD_EXCEPTION_CAUGHT) << run.standardError;
    EXPECT_NE(run.standardError.find("Nothing was replaced"), std::string::npos) << run.standardError;
    EXPECT_TRUE(WithoutAppendedLog(testing::Snapshot(File(""))) == WithoutAppendedLog(before))
        << "a file of the folder was changed";
    return false;
  }
};

// The least limit a run completes within is found, to a step, by halving the
// range above the least the program starts under and opens its input within
// to the most; every run on the way and on the steps just below it is
// checked.
TEST_P(ProgramAddressSpace, LimitsAroundWhatARunNeedsEndCompleteOrWith48AndNothingReplaced) {
  WriteProgramInput();
  const std::uint64_t least = LeastToStart();
  const std::uint64_t opening = least + kOpeningMebibytes;
  std::uint64_t refusedAt = opening;
  std::uint64_t completedAt = kMostMebibytes;
  ASSERT_TRUE(RunCompletes(completedAt)) << "no run completes within " << kMostMebibytes << " MiB";
  while (completedAt - refusedAt > kStepMebibytes) {
    const std::uint64_t middle = refusedAt + (completedAt - refusedAt) / 2 / kStepMebibytes * kStepMebibytes;
    (RunCompletes(middle) ? completedAt : refusedAt) = middle;
  }
  for (int below = 2; below <= kStepsBelow && completedAt - below * kStepMebibytes > opening; ++below) {
    RunCompletes(completedAt - below * kStepMebibytes);
  }
  EXPECT_LT(completedAt - least, kBlasBufferMebibytes)
      << "a run completes within " << completedAt << " MiB, the program starts within " << least << " MiB";
}

// Every limit in steps of a mebibyte from just below the loader's floor (the
// least limit under which it maps every library of the program) to a little
// above the least under which the program's start-up is over (a run of an
// input that does not exist ends at its checks as without a limit): where
// the loader cannot map a library the program ends with 127; where memory
// runs out after that (the libraries' initialisers, the program's own start,
// its run) with 48 and the report of memory exhaustion; otherwise as
// without a limit. Never by a signal or with another status, and no earlier
// file changes.
TEST_P(ProgramAddressSpace, EveryLimitOfTheStartUpEndsAsWithoutOneOrWith48Or127) {
  // Limits tried below the loader's floor and above the start-up's end.
  constexpr std::uint64_t kAroundMebibytes = 2;
  for (const std::string& name : WrittenNames()) {
    WriteText(name, "earlier " + name);
  }
  std::vector<std::string> words = Words("");
  words[1] = "@missing.h5";
  const RunResult unlimited = RunIt(words);
  ASSERT_EQ(unlimited.signal, 0) << unlimited.standardError;
  // The least limit under which `reached` holds of the run, from `low` (where
  // it does not) to `high` (where it does).
  const auto least = [&](std::uint64_t low, std::uint64_t high, const std::function<bool(const RunResult&)>& reached) {
    while (high - low > 1) {
      const std::uint64_t middle = (low + high) / 2;
      (reached(RunIt(words, Limited(middle))) ? high : low) = middle;
    }
    return high;
  };
  // 125: the kernel did not start the program; 127: its loader stopped.
  const std::uint64_t loaded =
      least(1, kMostMebibytes, [](const RunResult& run) { return run.status != 125 && run.status != 127; });
  const std::uint64_t startedUp = least(
      loaded, kMostMebibytes, [&](const RunResult& run) { return run.signal == 0 && run.status == unlimited.status; });
  const std::map<std::string, testing::EntryState> before = testing::Snapshot(File(""));
  for (std::uint64_t mebibytes = loaded - kAroundMebibytes; mebibytes <= startedUp + kAroundMebibytes; ++mebibytes) {
    SCOPED_TRACE(std::to_string(mebibytes) + " MiB of address space (the loader maps the program from " +
                 std::to_string(loaded) + " MiB on)");
    const RunResult run = RunIt(words, Limited(mebibytes));
    EXPECT_EQ(run.signal, 0) << run.standardError;
    if (run.status == STD_EXCEPTION_CAUGHT) {
      // The report before the run, or the run's own when it got that far.
      EXPECT_TRUE(testing::Contains(run.standardError, "STD_EXCEPTION_CAUGHT\n") &&
                  (testing::Contains(run.standardError, "ran out of memory before it could begin") ||
                   testing::Contains(run.standardError, "Nothing was replaced")))
          << run.standardError;
    } else if (run.status != 127) {
      EXPECT_EQ(run.status, unlimited.status) << run.standardError;
    }
    EXPECT_TRUE(testing::Snapshot(File("")) == before) << "a file of the folder was changed";
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, ProgramAddressSpace, ::testing::ValuesIn(testing::WritingPrograms()),
                         [](const auto& info) { return info.param.name; });

class AnkleWalkAddressSpace : public testing::ApplicationRunTest {};

// A limit with room for the run: the walk is analysed as without one.
TEST_F(AnkleWalkAddressSpace, ARunThatFitsCompletes) {
  if (testing::SanitizedBuild()) {
    GTEST_SKIP() << "the sanitizers' runtime needs an unlimited address space";
  }
  fs::copy_file(testing::AnkleWalkInput(), File("walk.h5"));
  ChildConditions limited;
  limited.addressSpaceLimit = 400 * kMebibyte;
  limited.timeoutSeconds = kStuckAfterSeconds;
  const RunResult run =
      RunProgramInChild(testing::AnkleWalkReportProgram(),
                        {"-i", "@walk.h5", "-o", "@out.h5", "-d", "@det.h5", "-l", "@run.log"}, limited);
  EXPECT_EQ(run.status, 0) << run.standardError;
  EXPECT_EQ(run.signal, 0);
  for (const std::string name : {"out.h5", "det.h5", "run.log"}) {
    EXPECT_TRUE(fs::exists(File(name))) << name;
  }
  EXPECT_EQ(LeftOvers(), std::vector<std::string>{});
}

// Every limit in steps of a mebibyte, from the least under which the
// program gets to its run at all (it loads, initialises its libraries and
// reads a command line: --version ends 0) to the least its run completes
// within (both found here), with earlier files present, the standard streams as pipes and the
// run in folders of several path lengths (where a limit hits a run depends
// on the process's layout): the run completes with its files whole (0) or
// is refused with every earlier file as it was (48); never another status, a
// signal, or kept files that lack what could not be computed or written.
// Most of these limits end the run early, at the input or the checks, where
// the HDF5 library's own allocations are the ones that fail.
TEST_F(AnkleWalkAddressSpace, EveryLimitUpToTheRunsOwnCompletesOrReplacesNothing) {
  if (testing::SanitizedBuild()) {
    GTEST_SKIP() << "the sanitizers' runtime needs an unlimited address space";
  }
  const std::string folders[] = {"f", std::string(40, 'g'), std::string(40, 'h') + "/" + std::string(80, 'i')};
  const std::vector<std::string> written = {"out.h5", "det.h5", "run.log"};
  const auto run = [&](const std::string& folder, std::uint64_t mebibytes) {
    fs::remove_all(File(folder));
    fs::create_directories(File(folder));
    fs::copy_file(testing::AnkleWalkInput(), File(folder + "/walk.h5"));
    for (const std::string& name : written) {
      WriteText(folder + "/" + name, "earlier " + name + "\n");
    }
    ChildConditions limited;
    limited.addressSpaceLimit = mebibytes * kMebibyte;
    limited.timeoutSeconds = kStuckAfterSeconds;
    return RunProgramInChild(testing::AnkleWalkReportProgram(),
                             {"-i", "@" + folder + "/walk.h5", "-o", "@" + folder + "/out.h5", "-d",
                              "@" + folder + "/det.h5", "-l", "@" + folder + "/run.log"},
                             limited);
  };
  const auto objects = [&](const std::string& folder) {
    return std::vector<std::vector<std::string>>{
        testing::ObjectPaths(testing::OpenForReading(File(folder + "/out.h5"))),
        testing::ObjectPaths(testing::OpenForReading(File(folder + "/det.h5")))};
  };
  // The least limit under which `ends0` ends 0, between one under which it
  // does not and one under which it does.
  const auto least = [&](std::uint64_t below, std::uint64_t at, const std::function<RunResult(std::uint64_t)>& ends0) {
    while (at - below > 1) {
      const std::uint64_t middle = (below + at) / 2;
      (ends0(middle).status == 0 ? at : below) = middle;
    }
    return at;
  };
  constexpr std::uint64_t kRoomToSpare = 4096;
  ASSERT_EQ(run(folders[0], kRoomToSpare).status, 0);
  const auto whole = objects(folders[0]);
  const std::uint64_t starts = least(1, kRoomToSpare, [&](std::uint64_t mebibytes) {
    ChildConditions limited;
    limited.addressSpaceLimit = mebibytes * kMebibyte;
    limited.timeoutSeconds = kStuckAfterSeconds;
    return RunProgramInChild(testing::AnkleWalkReportProgram(), {"--version"}, limited);
  });
  const std::uint64_t completes =
      least(starts, kRoomToSpare, [&](std::uint64_t mebibytes) { return run(folders[0], mebibytes); });
  const auto judge = [&](const std::string& folder, std::uint64_t mebibytes) {
    const RunResult limited = run(folder, mebibytes);
    const std::string where = std::to_string(mebibytes) + " MiB of address space, folder of " +
                              std::to_string(folder.size()) + " characters: ";
    EXPECT_EQ(limited.signal, 0) << where << limited.standardError;
    if (limited.status == 0) {
      EXPECT_EQ(objects(folder), whole) << where;
      EXPECT_NE(testing::ReadWholeFile(File(folder + "/run.log")), "earlier run.log\n") << where;
    } else {
      EXPECT_EQ(limited.status, 48) << where << limited.standardError;
      EXPECT_TRUE(testing::Contains(limited.standardError, "Nothing was replaced")) << where << limited.standardError;
      for (const std::string& name : written) {
        EXPECT_EQ(testing::ReadWholeFile(File(folder + "/" + name)), "earlier " + name + "\n") << where;
      }
    }
    std::vector<std::string> entries;
    for (const auto& entry : fs::directory_iterator(File(folder))) {
      entries.push_back(entry.path().filename().string());
    }
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"det.h5", "out.h5", "run.log", "walk.h5"})) << where;
  };
  // One folder of each length at a time, side by side.
  for (std::uint64_t mebibytes = starts; mebibytes <= completes + 1; ++mebibytes) {
    std::vector<std::future<void>> running;
    for (const std::string& folder : folders) {
      running.push_back(std::async(std::launch::async, judge, folder, mebibytes));
    }
    for (std::future<void>& each : running) {
      each.get();
    }
  }
}

}  // namespace
}  // namespace qumo

// A program's run when memory runs out at one allocation, wherever it is
// made: in the library's own code, in Armadillo's storage, in the C library
// or inside the HDF5 library (tests/support/preload/failing_allocation.cpp
// fails the N-th allocation of the run). Whichever it is, the run either
// completes, its files as an undisturbed run writes them (0), or is refused
// with every earlier file as it was and nothing of its own left behind (48,
// "Nothing was replaced"); never another status, a signal or a hang. The
// allocations swept are the first and the last of the run (its set-up and
// its keeping) and an even spread of the rest; the sanitized build runs the
// sanitized programs, whose reports of heap damage end them otherwise.
// Below, the same for every program's start-up, from its first allocation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ankle_walk_input.h"
#include "application_run_fixture.h"
#include "support/build_variant.h"
#include "support/hdf_read_back.h"
#include "support/whole_file.h"
#include "writing_program_fixture.h"

namespace qumo {
namespace {

namespace fs = std::filesystem;

using testing::RunResult;

// Far longer than any of these runs takes: a run still going then is stuck.
constexpr int kAllocationRunStuckAfterSeconds = 300;
// The runs at the start and the end of the run's allocations, all of them.
constexpr std::uint64_t kSweptEdgeAllocations = 40;
// Children run side by side.
constexpr std::size_t kSweptRunsAtOnce = 4;

struct SweptProgram {
  const char* name;
  std::string (*program)();
  // Whether the input is the bundled ankle walk (else a small recording the
  // trivial test class reads).
  bool ankleWalk;
  // The runs spread evenly over the allocations between the edges.
  std::uint64_t spread;
};

// The files a run writes, named in its own folder.
const std::vector<std::string> kSweptRunFiles = {"out.h5", "det.h5", "run.log"};

class ProgramAllocationFailure : public testing::ApplicationRunTest,
                                 public ::testing::WithParamInterface<SweptProgram> {
 protected:
  void SetUp() override { input_ = GetParam().ankleWalk ? testing::AnkleWalkInput() : WriteInput("input.h5"); }

  // A folder of its own for one run: the input and earlier files at every
  // name the run writes.
  std::string PrepareFolder(const std::string& folder) const {
    fs::create_directories(File(folder));
    fs::copy_file(input_, File(folder + "/in.h5"));
    for (const std::string& name : kSweptRunFiles) {
      WriteText(folder + "/" + name, "earlier " + name + "\n");
    }
    return folder;
  }

  std::vector<std::string> Words(const std::string& folder) const {
    return {"-i", "@" + folder + "/in.h5",  "-o", "@" + folder + "/out.h5",
            "-d", "@" + folder + "/det.h5", "-l", "@" + folder + "/run.log"};
  }

  RunResult RunWith(const std::string& folder, std::uint64_t failing) const {
    ChildConditions conditions;
    conditions.failingAllocation = failing;
    conditions.allocationCountFile = File(folder + ".count");
    conditions.allocationTraceFile = File(folder + ".trace");
    conditions.timeoutSeconds = kAllocationRunStuckAfterSeconds;
    return RunProgramInChild(GetParam().program(), Words(folder), conditions);
  }

  // The call stack of the run's failing allocation, when it came.
  std::string FailingAllocationTrace(const std::string& folder) const {
    const std::string trace = File(folder + ".trace");
    return fs::exists(trace) ? testing::ReadWholeFile(trace) : "(it never came)\n";
  }

 private:
  std::string input_;
};

// The objects of each written HDF5 file.
std::map<std::string, std::vector<std::string>> ObjectsOf(const std::string& folder) {
  std::map<std::string, std::vector<std::string>> objects;
  for (const std::string name : {"out.h5", "det.h5"}) {
    objects[name] = testing::ObjectPaths(testing::OpenForReading(folder + "/" + name));
  }
  return objects;
}

// Judges each allocation of `swept` (a run of its own), a few side by side.
void JudgeSideBySide(const std::vector<std::uint64_t>& swept, const std::function<void(std::uint64_t)>& judge) {
  for (std::size_t first = 0; first < swept.size(); first += kSweptRunsAtOnce) {
    std::vector<std::future<void>> running;
    for (std::size_t k = first; k < std::min(swept.size(), first + kSweptRunsAtOnce); ++k) {
      running.push_back(std::async(std::launch::async, judge, swept[k]));
    }
    for (std::future<void>& run : running) {
      run.get();
    }
  }
}

// The allocations swept: every one near the edges, an even spread between.
std::vector<std::uint64_t> Swept(std::uint64_t count, std::uint64_t spread) {
  std::vector<std::uint64_t> swept;
  for (std::uint64_t n = 1; n <= count; ++n) {
    const bool edge = n <= kSweptEdgeAllocations || n + kSweptEdgeAllocations > count;
    const bool spreadPoint = count > 2 * kSweptEdgeAllocations &&
                             (n - kSweptEdgeAllocations) % std::max<std::uint64_t>(1, count / spread) == 0;
    if (edge || spreadPoint) {
      swept.push_back(n);
    }
  }
  return swept;
}

TEST_P(ProgramAllocationFailure, EveryRunCompletesOrReplacesNothing) {
  const std::string reference = PrepareFolder("reference");
  const RunResult undisturbed = RunWith(reference, 0);
  ASSERT_EQ(undisturbed.status, 0) << undisturbed.standardError;
  const std::string counted = testing::ReadWholeFile(File("reference.count"));
  ASSERT_FALSE(counted.empty()) << "the preloaded library counted nothing: was it loaded?";
  const std::uint64_t allocations = std::stoull(counted);
  const auto complete = ObjectsOf(File(reference));

  // Each sanitized run takes many times longer: a sparser spread there.
  const std::uint64_t spread = testing::SanitizedBuild() ? GetParam().spread / 3 : GetParam().spread;
  const std::vector<std::uint64_t> swept = Swept(allocations, spread);
  // Each failing allocation's run is judged on its own, so that every
  // failure names its allocation and where it was made.
  const auto judge = [&](std::uint64_t failing) {
    const std::string folder = PrepareFolder("n" + std::to_string(failing));
    const auto before = testing::Snapshot(File(folder));
    const RunResult run = RunWith(folder, failing);
    const std::string where = "allocation " + std::to_string(failing) + " of " + std::to_string(allocations) +
                              ", made at:\n" + FailingAllocationTrace(folder);
    EXPECT_EQ(run.signal, 0) << where << run.standardError;
    if (run.status == 48) {
      EXPECT_TRUE(testing::Snapshot(File(folder)) == before) << "a file was changed or left; " << where;
      EXPECT_TRUE(testing::Contains(run.standardError, "Nothing was replaced")) << where << run.standardError;
    } else {
      EXPECT_EQ(run.status, 0) << where << run.standardError;
      if (run.status == 0) {
        EXPECT_EQ(ObjectsOf(File(folder)), complete) << where;
      }
    }
    fs::remove_all(File(folder));
  };
  JudgeSideBySide(swept, judge);
}

INSTANTIATE_TEST_SUITE_P(Programs, ProgramAllocationFailure,
                         ::testing::Values(SweptProgram{"TrivialTestClass", testing::ApplicationTestProgram, false,
                                                        300},
                                           SweptProgram{"AnkleWalkReport", testing::AnkleWalkReportProgram, true, 120}),
                         [](const auto& info) { return std::string(info.param.name); });

// Every program's start-up when memory runs out at one allocation of it,
// counted from the process's first (the loader's): the libraries'
// initialisers (the HDF5 C++ interface makes its constants, the HDF5
// library sets itself up, GnuTLS and the Fortran run-time library of LAPACK
// theirs), the program's own initialisers, its main up to the run (its
// objects, its command line) and the run's claim of the process
// (qumo::RunFiles), after which the run's own handling takes over. The
// program ends with 48 and the report of memory exhaustion, with 127 when
// the loader could not start it, or as it ends without the failure (a
// library that does without the memory); never by a signal or with another
// status, and no earlier file changes. The input does not exist, so that
// each run ends at its checks once its start-up is over.
//
// Every allocation of the program's own part is swept. The loading and the
// claim are the same code in every program, thousands of allocations (the
// HDF5 library's and GnuTLS's set-up, the message tables read at the
// claim): they are swept on a spread that each program shifts, so that the
// seven together try seven times as many of them, and at their edges. Only
// in the plain build: the sanitizers' runtime sets itself up before the
// libraries with allocations of its own, and the start-up's own failure
// paths (unwinding to main, ending the process) are the same code in both.
class ProgramStartUpAllocationFailure : public testing::WritingProgramTest {
 protected:
  void SetUp() override {
    if (testing::SanitizedBuild()) {
      GTEST_SKIP() << "the sanitizers' runtime sets itself up with allocations of its own";
    }
  }

  // A folder of its own for one run, earlier files at every name it writes.
  std::string PrepareFolder(const std::string& folder) const {
    fs::create_directories(File(folder));
    for (const std::string& name : WrittenNames()) {
      WriteText(folder + "/" + name, "earlier " + name + "\n");
    }
    return folder;
  }

  RunResult RunWith(const std::string& folder, std::uint64_t failing) const {
    std::vector<std::string> words = Words(folder);
    words[1] = "@" + folder + "/missing.h5";
    ChildConditions conditions;
    conditions.allocationsFromStart = true;
    conditions.failingAllocation = failing;
    conditions.allocationCountFile = File(folder + ".count");
    conditions.allocationTraceFile = File(folder + ".trace");
    conditions.timeoutSeconds = kAllocationRunStuckAfterSeconds;
    return RunIt(words, conditions);
  }
};

// One allocation in `stride` of [first, last], shifted by `shift`, and the
// `edge` allocations at each end.
void AddSpread(std::uint64_t first, std::uint64_t last, std::uint64_t stride, std::uint64_t shift, std::uint64_t edge,
               std::vector<std::uint64_t>& swept) {
  for (std::uint64_t n = first; n <= last; ++n) {
    if ((n + shift) % stride == 0 || n < first + edge || n + edge > last) {
      swept.push_back(n);
    }
  }
}

TEST_P(ProgramStartUpAllocationFailure, EveryAllocationOfTheStartUpEndsWith48Or127OrAsWithoutTheFailure) {
  // Allocations of the shared parts a program tries: one in this many, and
  // this many at each of their ends.
  constexpr std::uint64_t kSharedStride = 251;
  constexpr std::uint64_t kSharedEdge = 4;
  const RunResult undisturbed = RunWith(PrepareFolder("reference"), 0);
  ASSERT_EQ(undisturbed.signal, 0) << undisturbed.standardError;
  const std::string counted = testing::ReadWholeFile(File("reference.count"));
  std::uint64_t startUp = 0;
  std::uint64_t beforeMain = 0;
  std::uint64_t beforeClaim = 0;
  ASSERT_TRUE(std::istringstream(counted) >> startUp >> beforeMain >> beforeClaim)
      << "the preloaded library counted no start-up: was it loaded, did the run claim the process?";
  ASSERT_LE(beforeMain, beforeClaim);
  ASSERT_LE(beforeClaim, startUp);

  const auto& programs = testing::WritingPrograms();
  const std::uint64_t shift = static_cast<std::uint64_t>(
      std::find_if(programs.begin(), programs.end(), [&](const auto& p) { return p.name == GetParam().name; }) -
      programs.begin());
  std::vector<std::uint64_t> swept;
  AddSpread(1, beforeMain, kSharedStride, shift, kSharedEdge, swept);
  for (std::uint64_t n = beforeMain + 1; n <= beforeClaim; ++n) {
    swept.push_back(n);
  }
  AddSpread(beforeClaim + 1, startUp, kSharedStride, shift, kSharedEdge, swept);

  const auto judge = [&](std::uint64_t failing) {
    const std::string folder = PrepareFolder("n" + std::to_string(failing));
    const auto before = testing::Snapshot(File(folder));
    const RunResult run = RunWith(folder, failing);
    const std::string trace = File(folder + ".trace");
    const std::string where = "allocation " + std::to_string(failing) + " of the start-up's " +
                              std::to_string(startUp) + " (" + std::to_string(beforeMain) + " before main, " +
                              std::to_string(beforeClaim) + " before the claim), made at:\n" +
                              (fs::exists(trace) ? testing::ReadWholeFile(trace) : "(it never came)\n");
    EXPECT_EQ(run.signal, 0) << where << run.standardError;
    if (run.status == 48) {
      EXPECT_TRUE(testing::Contains(run.standardError, "STD_EXCEPTION_CAUGHT\n") &&
                  testing::Contains(run.standardError, "The run ran out of memory before it could begin."))
          << where << run.standardError;
    } else if (run.status != 127) {
      EXPECT_EQ(run.status, undisturbed.status) << where << run.standardError;
    }
    EXPECT_TRUE(testing::Snapshot(File(folder)) == before) << "a file was changed or left; " << where;
    fs::remove_all(File(folder));
    fs::remove(trace);
  };
  JudgeSideBySide(swept, judge);
}

INSTANTIATE_TEST_SUITE_P(Programs, ProgramStartUpAllocationFailure, ::testing::ValuesIn(testing::WritingPrograms()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace qumo

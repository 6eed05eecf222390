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
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <future>
#include <map>
#include <string>
#include <vector>

#include "ankle_walk_input.h"
#include "application_run_fixture.h"
#include "support/build_variant.h"
#include "support/hdf_read_back.h"
#include "support/whole_file.h"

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

INSTANTIATE_TEST_SUITE_P(Programs, ProgramAllocationFailure,
                         ::testing::Values(SweptProgram{"TrivialTestClass", testing::ApplicationTestProgram, false,
                                                        300},
                                           SweptProgram{"AnkleWalkReport", testing::AnkleWalkReportProgram, true, 120}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qumo

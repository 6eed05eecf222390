// The analyser skeleton: the stage driver's status attributes, failure
// policies, paired log lines and stage groups, and the details writer that
// does nothing without a details file.
#include "metrics/analysis_stages.h"

#include <H5Cpp.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/memory_exhaustion.h"
#include "foundation/message.h"
#include "hdf/details_group.h"
#include "metrics/algorithm.h"
#include "recording/monitor_set.h"
#include "support/allocation_failure.h"
#include "support/hdf_read_back.h"
#include "support/log_capture.h"
#include "support/monitor_set_fixture.h"
#include "support/thrown_message.h"

namespace qumo {
namespace {

// Runs the stage driver against real HDF5 files and checks the exceptions, log lines and details
// it leaves behind. The fixture writes a small recording, opens a monitor set over it with or
// without a details file, and builds a bare algorithm on that set. A test puts a driver on the
// algorithm and runs nested stage bodies through it. Where file contents matter, it then closes
// all handles with ReopenDetails and reads the file back, after which Open must be called again
// before the algorithm or set is used. The warning test needs no fixture and works on two files of
// its own.
class StagedProbe : public Algorithm {
 public:
  // This prefix is the root of the "/Algorithms/Probe" paths the tests look up, so the two must
  // change together.
  explicit StagedProbe(monitors::MonitorSet& set) : Algorithm(set) { detailsPrefix = "/Algorithms/Probe"; }
  void CheckRequirements() override {}
};

class AnalysisStagesTest : public ::testing::Test {
 protected:
  void Open(bool withDetails) {
    testing::Recording recording;
    recording.units = {testing::StillUnit("SI-000001", "Lumbar", 256)};
    // The counter gives each call its own file names, "input-1.h5" and then "input-2.h5", so a
    // test can call Open in a loop without meeting the files of an earlier round.
    const std::string n = std::to_string(++files_);
    // A null pointer is how a run without a details file is expressed.
    details_ = withDetails ? testing::CreateFile(folder_, "details-" + n + ".h5") : nullptr;
    output_ = testing::CreateFile(folder_, "output-" + n + ".h5");
    set_ = std::make_unique<monitors::MonitorSet>(testing::WriteAndOpen(folder_, "input-" + n + ".h5", recording),
                                                  output_, details_);
    probe_ = std::make_unique<StagedProbe>(*set_);
  }
  // Closes every handle of the details file and opens it for reading.
  H5::H5File ReopenDetails() {
    // The name must be taken while the handle still exists. This also means the helper needs a
    // preceding Open(true), since details_ is dereferenced.
    const std::string name = details_->getFileName();
    // The users go before the files: the set was handed both file pointers, so resetting details_
    // alone could leave the file open.
    probe_.reset();
    set_.reset();
    details_.reset();
    output_.reset();
    return testing::OpenForReading(name);
  }

  // Members are destroyed in reverse order, so the probe goes before the set it was built on, and
  // the folder goes last, after the file pointers.
  testing::TempDirectory folder_;
  int files_ = 0;
  std::shared_ptr<H5::H5File> details_;
  std::shared_ptr<H5::H5File> output_;
  std::unique_ptr<monitors::MonitorSet> set_;
  std::unique_ptr<StagedProbe> probe_;
};

TEST_F(AnalysisStagesTest, CompletedRunMarksStartAndFinishAndWritesStageGroups) {
  Open(true);
  // The third argument starts the attribute names: "probe" gives "probeStartedProcessing" and
  // "probeFinishedProcessing".
  AnalysisStages stages(*probe_, "qumo::Probe::Analyze()", "probe", StageFailures::MessagesOnly, true);
  std::vector<std::string> order;
  stages.Run([&] {
    stages.Stage("First", [&] {
      order.push_back("first");
      // The number is padded to two digits in the group name, so 2 gives "02 Initial Steps" while
      // 13 below stays "13 Step Problems".
      stages.Group(2, "Initial Steps").Child("Left Ankle").Write("values", arma::vec{1.0, 2.0});
    });
    stages.Stage("Second", [&] {
      order.push_back("second");
      stages.Group(13, "Step Problems").Attribute("count", 3.0);
    });
  });
  EXPECT_EQ(order, (std::vector<std::string>{"first", "second"}));
  const H5::H5File file = ReopenDetails();
  EXPECT_EQ(testing::AttributeDouble(file, "/Algorithms/Probe", "probeStartedProcessing"), 1.0);
  EXPECT_EQ(testing::AttributeDouble(file, "/Algorithms/Probe", "probeFinishedProcessing"), 1.0);
  EXPECT_EQ(testing::DataSetDoubles(file, "/Algorithms/Probe/02 Initial Steps/Left Ankle/values"),
            (std::vector<double>{1.0, 2.0}));
  EXPECT_EQ(testing::AttributeDouble(file, "/Algorithms/Probe/13 Step Problems", "count"), 3.0);
  // The stage times, one entry per stage under its label.
  EXPECT_EQ(testing::GroupMembers(file, "/ProcessingTime").size(), 2u);
}

TEST_F(AnalysisStagesTest, FailedStageStopsTheRunWithoutFinishedMark) {
  struct Case {
    const char* name;
    StageFailures failures;
    std::function<void()> failure;
    // When false, the exception must come out with its own type, and the code field is not looked
    // at.
    bool leavesAsMessage;
    MessageCode code;
  };
  // The first two cases show that MessagesOnly lets both kinds of failure through unchanged. The
  // others show the conversion: a message keeps its code, and the rest get a code by type.
  // H5::Exception does not derive from std::exception, so it needs a case of its own.
  const std::vector<Case> cases = {
      {"message passes", StageFailures::MessagesOnly, [] { Raise("probe", NO_TURNS_DETECTED, "none"); }, true,
       NO_TURNS_DETECTED},
      {"other exception passes", StageFailures::MessagesOnly, [] { throw std::runtime_error("boom"); }, false,
       NO_MESSAGE},
      {"message stays a message", StageFailures::EveryFailureAsMessage,
       [] { Raise("probe", NO_TURNS_DETECTED, "none"); }, true, NO_TURNS_DETECTED},
      {"standard exception converted", StageFailures::EveryFailureAsMessage, [] { throw std::runtime_error("boom"); },
       true, STD_EXCEPTION_CAUGHT},
      {"HDF5 exception converted", StageFailures::EveryFailureAsMessage,
       [] { throw H5::FileIException("H5Fopen", "cannot open"); }, true, H5_EXCEPTION_CAUGHT},
      {"anything else converted", StageFailures::EveryFailureAsMessage, [] { throw 7; }, true,
       UNKNOWN_EXCEPTION_CAUGHT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // New files for each case keep the marks of an earlier case from satisfying the checks below.
    Open(true);
    AnalysisStages stages(*probe_, "qumo::Probe::Analyze()", "probe", c.failures);
    bool laterStageRan = false;
    const auto run = [&] {
      stages.Run([&] {
        stages.Stage("Failing", c.failure);
        stages.Stage("Later", [&] { laterStageRan = true; });
      });
    };
    if (c.leavesAsMessage) {
      const Message message = testing::ThrownMessage(run);
      EXPECT_EQ(message.code, c.code);
    } else {
      EXPECT_THROW(run(), std::runtime_error);
    }
    EXPECT_FALSE(laterStageRan);
    const H5::H5File file = ReopenDetails();
    EXPECT_EQ(testing::AttributeDouble(file, "/Algorithms/Probe", "probeStartedProcessing"), 1.0);
    // The call returns 0 for an absent attribute and a negative value for a failed lookup, so
    // comparing with 0 also rejects a lookup that went wrong.
    EXPECT_EQ(H5Aexists_by_name(file.getId(), "/Algorithms/Probe", "probeFinishedProcessing", H5P_DEFAULT), 0);
  }
}

// Memory exhaustion fails the whole run, not the analysis: under either
// policy it leaves as std::bad_alloc, wherever in the stages an allocation
// fails, and an HDF5 failure that followed an allocation failure is not
// converted into a message either.
TEST_F(AnalysisStagesTest, MemoryExhaustionLeavesAsStdBadAllocUnderEitherPolicy) {
  for (const StageFailures failures : {StageFailures::MessagesOnly, StageFailures::EveryFailureAsMessage}) {
    SCOPED_TRACE(failures == StageFailures::MessagesOnly ? "messages only" : "every failure as message");
    Open(true);
    // Each call builds a new driver on the same probe and files, so the whole sequence,
    // construction included, can be repeated with an allocation failing at different places.
    const auto runWith = [&](const std::function<void()>& working) {
      AnalysisStages stages(*probe_, "qumo::Probe::Analyze()", "probe", failures, true);
      stages.Run([&] {
        stages.Stage("Working", working);
        stages.Stage("Writing", [&] { stages.Group(2, "Results").Write("values", arma::vec(100, arma::fill::ones)); });
      });
    };
    const std::function<void()> run = [&] {
      // Forty characters exceed the small-string buffer of the common standard libraries, so each
      // copy allocates and the stage body itself offers many places to fail.
      runWith([] { const std::vector<std::string> names(50, std::string(40, 'x')); });
    };
    EXPECT_EQ(testing::FailuresNotLetThrough(run, testing::AllocationsSpreadOver(run)), std::vector<std::uint64_t>{});
    // std::bad_alloc is a std::exception, so a plain conversion would turn it into
    // STD_EXCEPTION_CAUGHT under the second policy.
    EXPECT_THROW(runWith([] { throw std::bad_alloc(); }), std::bad_alloc);
    if (failures == StageFailures::EveryFailureAsMessage) {
      EXPECT_THROW(runWith([] {
                     // The same HDF5 exception becomes H5_EXCEPTION_CAUGHT in the test above; the
                     // noted exhaustion is what makes it leave as std::bad_alloc here.
                     NoteMemoryExhaustion();
                     throw H5::FileIException("H5Fopen", "cannot open");
                   }),
                   std::bad_alloc);
    }
  }
}

TEST_F(AnalysisStagesTest, EveryStageLogsEntryAndLeavingAlsoWhenItFails) {
  Open(false);
  testing::LogCapture log(2);
  AnalysisStages stages(*probe_, "qumo::Probe::Analyze()", "", StageFailures::MessagesOnly);
  EXPECT_THROW(stages.Run([&] {
    stages.Stage("Quiet", [] {});
    stages.Stage("Loud", [] { Raise("probe", NO_TURNS_DETECTED, "none"); });
  }),
               Message);
  EXPECT_EQ(log.Count("Entering qumo::Probe::Analyze() stage Quiet"), 1);
  // "Leaving" is followed by two spaces, which lines the name up with the "Entering" lines; the
  // searched text must keep both.
  EXPECT_EQ(log.Count("Leaving  qumo::Probe::Analyze() stage Quiet"), 1);
  EXPECT_EQ(log.Count("Entering qumo::Probe::Analyze() stage Loud"), 1);
  EXPECT_EQ(log.Count("Leaving  qumo::Probe::Analyze() stage Loud (failed)"), 1);
  // The failure is logged twice on its way out, once for the stage and once for the run around it.
  EXPECT_EQ(log.Count("Leaving  qumo::Probe::Analyze() (failed)"), 1);
}

TEST_F(AnalysisStagesTest, WithoutDetailsFileTheWritersDoNothing) {
  Open(false);
  AnalysisStages stages(*probe_, "qumo::Probe::Analyze()", "probe", StageFailures::MessagesOnly, true);
  // The group is obtained before Run and used inside a stage, so it must outlive the run that
  // captures it by reference.
  const DetailsGroup group = stages.Group(7, "Step Trajectories");
  EXPECT_FALSE(group.IsOpen());
  EXPECT_EQ(group.Path(), "/Algorithms/Probe/07 Step Trajectories");
  // A slash in the child name simply adds two levels to the path, which is composed even though no
  // group is open.
  EXPECT_EQ(group.Child("Left Ankle/Steps").Path(), "/Algorithms/Probe/07 Step Trajectories/Left Ankle/Steps");
  EXPECT_NO_THROW(stages.Run([&] {
    stages.Stage("Write", [&] {
      group.Write("values", arma::mat(3, 3, arma::fill::ones));
      group.Attribute("count", 1.0);
      group.Attribute("name", std::string("text"), false);
    });
  }));
}

TEST(WarnTest, WarningIsLoggedAndWrittenToBothFilesAndProcessingGoesOn) {
  testing::TempDirectory folder;
  auto output = testing::CreateFile(folder, "output.h5");
  auto details = testing::CreateFile(folder, "details.h5");
  testing::LogCapture log(4);
  Warn("qumo::Probe::Stage()", output, details, MOST_GAIT_DURING_TURNING, "Half of the strides turned.");
  EXPECT_TRUE(log.Contains("Message MOST_GAIT_DURING_TURNING from qumo::Probe::Stage() because Half of the strides"));
  // Names are read first because both handles must be closed before the files are opened for
  // reading.
  const std::string outputName = output->getFileName();
  const std::string detailsName = details->getFileName();
  output.reset();
  details.reset();
  for (const std::string& name : {outputName, detailsName}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(testing::GroupMembers(testing::OpenForReading(name), "/Messages").empty());
  }
}

}  // namespace
}  // namespace qumo

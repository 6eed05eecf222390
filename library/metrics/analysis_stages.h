// qumo::AnalysisStages: the one driver of an analyser's stages. An analyser's
// Analyze() hands it the list of its stages; the driver marks the run's start
// and completion in the details file, logs each stage's entry, leaving and
// time, keeps the stage times for the details file when asked to, names the
// details group of each numbered stage ("NN Title") and applies the
// analyser's failure policy, so that none of this is written per stage.
//
//   AnalysisStages stages(*this, "qumo::AnkleTrack::Analyze()", "ankleTrack", StageFailures::MessagesOnly);
//   stages.Run(settings, [&] { samples = AnkleTrackSamples::Of(settings, monitorSet.sampleRate); }, [&] {
//     stages.Stage("Requirements", [&] { CheckRequirements(); });
//     stages.Stage("Initial Detection", [&] { DetectInitialSteps(2); });  // writes to Group(2, ...)
//     ...
//   });
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "foundation/durations.h"
#include "hdf/details_group.h"

namespace H5 {
class H5File;
}

namespace qumo {

class Algorithm;

// What leaves an analysis when a stage fails.
enum class StageFailures {
  // A qumo::Message leaves unchanged (its raiser has recorded it); any other
  // exception leaves unchanged too, and the caller decides (a program ends
  // with 82 to 85).
  MessagesOnly,
  // Every failure leaves as a qumo::Message, for analysers run inside other
  // analyses: an HDF5 library exception becomes H5_EXCEPTION_CAUGHT with the
  // HDF5 function name and detail text, a standard exception (the matrix
  // library's included) STD_EXCEPTION_CAUGHT with its text, anything else
  // UNKNOWN_EXCEPTION_CAUGHT; each is written to the details file and then the
  // output file, logged and thrown from `runName`. Memory exhaustion is a
  // failure of the whole run, not of the analysis: std::bad_alloc leaves
  // unchanged, and an HDF5 exception that followed an allocation failure of
  // the calling thread (foundation/memory_exhaustion.h) as std::bad_alloc.
  EveryFailureAsMessage,
};

// The details group of stage `number` with `title` of `analyser`:
// "<prefix>/NN Title". The driver names its stage groups with it; a stage run
// on its own (from a test) names the same group.
DetailsGroup StageDetailsGroup(const Algorithm& analyser, int number, const std::string& title);

class AnalysisStages {
 public:
  // `analyser` gives the details prefix and the files and must outlive the
  // driver. `runName` is the full name of the analysis function, used in the
  // log and as the origin of converted failures. `statusName` names the
  // attributes "<prefix>/<statusName>StartedProcessing" and
  // "...FinishedProcessing" (empty: none are written). With `keepStageTimes`
  // the processor time of every stage is logged as a table and written under
  // "/ProcessingTime" when the run completes.
  AnalysisStages(const Algorithm& analyser, std::string runName, std::string statusName, StageFailures failures,
                 bool keepStageTimes = false);

  // Runs `stages` as the whole analysis: the started attribute first, the
  // finished attribute (and the stage times) only when every stage completed.
  void Run(const std::function<void()>& stages);
  // The same after checking the analyser's `settings` (their Validate(), a
  // qumo::SettingsCheck): a broken record is refused before anything is
  // written to either file.
  template <typename Settings>
  void Run(const Settings& settings, const std::function<void()>& stages) {
    RunAfter([&settings] { settings.Validate(); }, stages);
  }
  // The same, with `derive` run right after the check, before anything is
  // written: the analyser converts its checked settings once for the run
  // (seconds to samples at the recording's rate) into the record its stages
  // read.
  template <typename Settings>
  void Run(const Settings& settings, const std::function<void()>& derive, const std::function<void()>& stages) {
    RunAfter(
        [&settings, &derive] {
          settings.Validate();
          derive();
        },
        stages);
  }

  // Runs one stage of the analysis under `label` (its entry and leaving lines
  // and its time).
  void Stage(const std::string& label, const std::function<void()>& body);

  // The details group of stage `number` with `title`: "<prefix>/NN Title"
  // (StageDetailsGroup).
  DetailsGroup Group(int number, const std::string& title) const;
  // The analyser's own details group, "<prefix>".
  DetailsGroup Root() const;

 private:
  // Runs `first`, then the analysis as Run describes.
  void RunAfter(const std::function<void()>& first, const std::function<void()>& stages);

  const Algorithm& analyser_;
  std::shared_ptr<H5::H5File> detailsFile_;
  std::shared_ptr<H5::H5File> outputFile_;
  std::string prefix_;
  std::string runName_;
  std::string statusName_;
  StageFailures failures_;
  bool keepStageTimes_;
  time::Durations stageTimes_;
};

}  // namespace qumo

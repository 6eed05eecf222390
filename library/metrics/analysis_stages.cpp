/*
 * Wraps an analyser's work in one function that runs the preliminary step, marks the start, runs
 * the stages and marks the end. Control goes from Run through RunAfter into the caller's function,
 * which calls back into Stage for each step. An exception from any step skips everything after it,
 * so a missing finished attribute shows an incomplete run. The failure policy decides whether that
 * exception is converted on its way out.
 */
#include "metrics/analysis_stages.h"

#include <H5Cpp.h>

#include <cstdint>
#include <exception>
#include <new>
#include <utility>

#include "foundation/log.h"
#include "foundation/memory_exhaustion.h"
#include "foundation/message.h"
#include "foundation/number_to_string.h"
#include "foundation/scoped_log.h"
#include "metrics/algorithm.h"

namespace qumo {

namespace {

// Lets only qumo::Message out of `work`, converting every other failure as
// StageFailures::EveryFailureAsMessage describes; memory exhaustion leaves
// as std::bad_alloc.
void RunLettingOnlyMessagesOut(const std::function<void()>& work, const std::string& runName,
                               const std::shared_ptr<H5::H5File>& outputFile,
                               const std::shared_ptr<H5::H5File>& detailsFile) {
  // Read before the work starts, so that earlier exhaustion which the thread survived is not
  // blamed on this analysis.
  const std::uint64_t exhaustionBefore = MemoryExhaustionCount();
  try {
    work();
  } catch (const Message&) {
    throw;
  } catch (const std::bad_alloc&) {
    // std::bad_alloc derives from std::exception, so this handler must stay above the general one.
    // Otherwise exhaustion would be turned into STD_EXCEPTION_CAUGHT.
    throw;
  } catch (const H5::Exception& error) {
    // Comes before the logging and Raise: when memory ran out during the work, this leaves as
    // std::bad_alloc and nothing is recorded as an HDF5 failure.
    ThrowIfExhaustedSince(exhaustionBefore);
    // Every HDF5 failure, not only the file interface's: all of them carry
    // the library's function name and detail text.
    QUMO_LOG_ERROR << runName << " caught an HDF5 library exception in " << error.getFuncName() << ": "
                   << error.getDetailMsg();
    Raise(runName, outputFile, detailsFile, H5_EXCEPTION_CAUGHT, error.getFuncName() + " : " + error.getDetailMsg());
  } catch (const std::exception& error) {
    Raise(runName, outputFile, detailsFile, STD_EXCEPTION_CAUGHT, error.what());
  } catch (...) {
    Raise(runName, outputFile, detailsFile, UNKNOWN_EXCEPTION_CAUGHT,
          runName + " caught an unexpected exception that was not part of the standard library.");
  }
}

}  // namespace

// The files and the prefix are copied here, so the analyser must have set detailsPrefix before it
// creates the driver. Root uses these copies, while Group reads the analyser at each call.
AnalysisStages::AnalysisStages(const Algorithm& analyser, std::string runName, std::string statusName,
                               StageFailures failures, bool keepStageTimes)
    : analyser_(analyser),
      detailsFile_(analyser.detailsFile),
      outputFile_(analyser.outputFile),
      prefix_(analyser.detailsPrefix),
      runName_(std::move(runName)),
      statusName_(std::move(statusName)),
      failures_(failures),
      keepStageTimes_(keepStageTimes) {}

void AnalysisStages::Run(const std::function<void()>& stages) {
  RunAfter([] {}, stages);
}

void AnalysisStages::RunAfter(const std::function<void()>& first, const std::function<void()>& stages) {
  const ScopedLog log(runName_);
  const auto analysis = [&] {
    // Runs inside `analysis`, so a refused settings record falls under the same failure policy as
    // a failed stage, yet leaves no started attribute behind.
    first();
    const DetailsGroup root = Root();
    if (!statusName_.empty()) {
      root.Attribute(statusName_ + "StartedProcessing", 1.0);
    }
    // Replaced at each run, so a driver used twice does not carry over the stage times of its
    // first run.
    stageTimes_ = time::Durations("");
    stages();
    if (keepStageTimes_) {
      stageTimes_.Print();
      if (detailsFile_) {
        stageTimes_.WriteToHDF(detailsFile_);
      }
    }
    if (!statusName_.empty()) {
      root.Attribute(statusName_ + "FinishedProcessing", 1.0);
    }
  };
  try {
    if (failures_ == StageFailures::EveryFailureAsMessage) {
      RunLettingOnlyMessagesOut(analysis, runName_, outputFile_, detailsFile_);
    } else {
      analysis();
    }
  } catch (const Message& message) {
    // Converted failures arrive here as Messages and are logged as well. With MessagesOnly, other
    // exceptions pass by without this line. The bare throw keeps the original object.
    QUMO_LOG_ERROR << runName_ << " ended with message " << message.name << ".";
    throw;
  }
}

void AnalysisStages::Stage(const std::string& label, const std::function<void()>& body) {
  {
    const ScopedLog log(runName_ + " stage " + label);
    // The inner block closes the stage's log before its time is added. A body that throws adds no
    // time.
    body();
  }
  if (keepStageTimes_) {
    stageTimes_.Add(label);
  }
}

DetailsGroup StageDetailsGroup(const Algorithm& analyser, int number, const std::string& title) {
  // The number is padded to two digits: 2 with "Initial Detection" gives "<prefix>/02 Initial
  // Detection". It must not be negative, as the cast would turn it into a huge number.
  return DetailsGroup(analyser.detailsFile,
                      analyser.detailsPrefix + "/" +
                          NumberToString<unsigned int>("%02u", static_cast<unsigned int>(number)) + " " + title);
}

DetailsGroup AnalysisStages::Group(int number, const std::string& title) const {
  return StageDetailsGroup(analyser_, number, title);
}

DetailsGroup AnalysisStages::Root() const { return DetailsGroup(detailsFile_, prefix_); }

}  // namespace qumo

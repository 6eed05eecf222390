/*
 * Carries a test's analysis from the logged entry to its outcome. Failures pass through Record,
 * which writes them to both files, and Keep stores the latest in pending_ for Finish to throw.
 */
#include "application/test_frame.h"

#include "application/application.h"
#include "foundation/log.h"
#include "recording/monitor_set.h"

namespace qumo {
namespace {

// Called to initialise functionName_, the first member declared, so the entry is logged before the
// recording is built, which can fail.
std::string LoggedEntry(std::string functionName) {
  QUMO_LOG_INFO << "Entering " << functionName;
  return functionName;
}

}  // namespace

TestFrame::TestFrame(const Application& application, std::string functionName)
    : functionName_(LoggedEntry(std::move(functionName))),
      outputFile_(application.h5Output),
      detailsFile_(application.h5Details),
      pending_(NO_MESSAGE),
      recording_(
          std::make_unique<monitors::MonitorSet>(application.h5Input, application.h5Output, application.h5Details)) {}

TestFrame::~TestFrame() = default;

void TestFrame::Record(Message message) const {
  message.WriteToHDF(detailsFile_);
  message.WriteToHDF(outputFile_);
}

void TestFrame::Keep(Message message) {
  Record(message);
  pending_ = std::move(message);
}

std::vector<Metric> TestFrame::AllMetrics(const std::map<monitors::Location, LocationResults>& resultsByLocation) {
  std::vector<Metric> metrics;
  for (const auto& [location, results] : resultsByLocation) {
    // The map's order makes the metrics ascend by location.
    metrics.insert(metrics.end(), results.metrics.begin(), results.metrics.end());
  }
  return metrics;
}

void TestFrame::Finish() const {
  if (pending_.code != NO_MESSAGE) {
    throw pending_;
  }
  QUMO_LOG_INFO << "Leaving " << functionName_;
}

}  // namespace qumo

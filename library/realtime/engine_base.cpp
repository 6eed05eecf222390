/*
 * Holds the feedback and the details file behind a streaming engine. RestartFeedback lays out a
 * session's metric list, and GetFeedback hands out what has gathered in it and empties it.
 * GetFeedback takes the mutex itself, so it must not be called with the mutex held.
 */
#include "realtime/engine_base.h"

#include <H5Cpp.h>

#include <cmath>

#include "foundation/log.h"
#include "foundation/number_to_string.h"
#include "hdf/hdf_attributes.h"
#include "hdf/hdf_file.h"
#include "hdf/hdf_memory_exhaustion.h"

namespace qumo::realtime {

EngineBase::~EngineBase() { CloseDetailsFile(); }

Feedback EngineBase::GetFeedback() {
  std::lock_guard<std::mutex> lock(mutex);
  // Copy and drain share one lock, so an entry appended under the mutex lands in exactly one
  // caller's copy.
  Feedback copy = feedback;
  for (Metric& metric : feedback.Metrics) {
    metric.Drain();
  }
  feedback.Errors.clear();
  feedback.Warnings.clear();
  return copy;
}

void EngineBase::OpenDetailsFile(const std::string& path) {
  // Comes before the close, so that a refusal leaves the details file already in use open.
  hdf::RefuseIfHdfLibraryUntrusted("qumo::realtime::EngineBase::OpenDetailsFile()");
  CloseDetailsFile();
  detailsFile = hdf::H5OpenWrittenFile(path);
  hdf::WriteVersion(detailsFile);
}

void EngineBase::CloseDetailsFile() { hdf::CloseFile(detailsFile); }

void EngineBase::RestartFeedback(const std::string& status,
                                 const std::vector<std::pair<rtMetricCode, const char*>>& metrics) {
  feedback.Status.description = status;
  feedback.Errors.clear();
  feedback.Warnings.clear();
  feedback.Metrics.clear();
  for (const auto& entry : metrics) {
    Metric metric;
    metric.id = entry.first;
    metric.name = entry.second;
    feedback.Metrics.push_back(std::move(metric));
  }
}

bool AcceptSampleRate(double sampleRate, bool withinLimits) {
  if (std::isfinite(sampleRate) && sampleRate > 0.0 && withinLimits) {
    return true;
  }
  // The rate as given: a rate just below a bound must not read as the bound.
  QUMO_LOG_ERROR << "InitializeState: the sample rate " << ShortestNumberText(sampleRate) << " Hz is not supported.";
  return false;
}

}  // namespace qumo::realtime

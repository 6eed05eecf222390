// What the two streaming engines (the gait engine and the head-movement
// engine) share. Each engine is a facade owning its implementation object;
// the implementation derives from EngineBase, which holds the feedback that a
// caller drains, the mutex that guards it and the details file, and the free
// helpers below give the state texts, the slot identifiers and the check of
// the sample rate. Nothing here is virtual: the per-sample path calls the
// engines' own members.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "hdf/details_group.h"
#include "realtime/realtime_records.h"

namespace H5 {
class H5File;
}

namespace qumo::realtime {

class EngineBase {
 public:
  // Closes the details file (CloseDetailsFile).
  ~EngineBase();

  // A copy of the feedback accumulated since the last call; then the metric
  // entries, warnings and errors are drained, while the status and the list
  // of metrics stay. Holds `mutex` for the copy and the drain only.
  Feedback GetFeedback();

  // Opens (or creates) the HDF5 details file read-write, stamps it and keeps
  // it; throws the file layer's coded message, keeping the file opened when
  // only the stamp failed, and STD_EXCEPTION_CAUGHT, opening nothing, once
  // the HDF5 library of this process has lost an allocation
  // (hdf/hdf_memory_exhaustion.h). Takes no lock. The file is written through the
  // file layer's driver that gives a file up once the system refused a write
  // (hdf::H5OpenWrittenFile), so that it closes all the same.
  void OpenDetailsFile(const std::string& path);

  // Closes the details file, if one is open, and forgets it: flushed first,
  // so that a write the system refuses gives it up before its close
  // (hdf::CloseFile), which a host's process could not end after otherwise.
  // Takes no lock.
  void CloseDetailsFile();

  // The group `path` ("" is the root) of the details file; its writers do
  // nothing when no details file is set.
  DetailsGroup Details(const std::string& path = "") const { return DetailsGroup(detailsFile, path); }

  // Guards `feedback`: held by whoever appends to it or drains it.
  mutable std::mutex mutex;
  Feedback feedback;
  // Empty when no details are written.
  std::shared_ptr<H5::H5File> detailsFile;

 protected:
  // A session's first feedback: the status description `status` (its name
  // kept), no errors or warnings, and `metrics` registered in that order,
  // without entries. The caller holds `mutex`.
  void RestartFeedback(const std::string& status, const std::vector<std::pair<rtMetricCode, const char*>>& metrics);
};

// False, after the error line "InitializeState: the sample rate R Hz is not
// supported.", when `sampleRate` is not finite and positive or the engine's
// own limits refuse it (`withinLimits` false).
bool AcceptSampleRate(double sampleRate, bool withinLimits = true);

// The text of state `state` of an engine: texts[state], or `otherwise` for a
// value outside the table.
template <std::size_t N>
std::string StateText(std::int32_t state, const std::array<const char*, N>& texts, const char* otherwise) {
  return state >= 0 && static_cast<std::size_t>(state) < N ? texts[state] : otherwise;
}

// The identifiers of the sensor slots (records with a `monitorId`), in slot
// order.
template <class Slot>
std::vector<std::int32_t> SlotIds(const std::vector<Slot>& slots) {
  std::vector<std::int32_t> ids;
  for (const Slot& slot : slots) {
    ids.push_back(slot.monitorId);
  }
  return ids;
}

}  // namespace qumo::realtime

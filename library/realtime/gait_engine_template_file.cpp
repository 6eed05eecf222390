// The step-template file: both feet's templates saved to and loaded from a
// group of an HDF5 file, so that a later session detects steps from its
// first stride on instead of learning the templates again.
#include <H5Cpp.h>

#include <array>
#include <cmath>
#include <string>

#include "foundation/log.h"
#include "foundation/memory_exhaustion.h"
#include "foundation/message.h"
#include "hdf/hdf_attributes.h"
#include "hdf/hdf_datasets.h"
#include "hdf/hdf_file.h"
#include "hdf/hdf_readers.h"
#include "realtime/gait_engine_implementation.h"

namespace qumo::realtime::gait {
namespace {

const char* const kTemplateGroup = "/TemplateInfo";
const char* const kTemplateFileFunction = "qumo::realtime::gait::GaitTrack::LoadStepTemplate";
// A template shorter than this has no weighted part to match.
constexpr arma::uword kShortestStoredTemplate = 3;

// One foot's template as the file holds it.
struct StoredSide {
  std::array<arma::vec, 4> average;
  std::array<arma::vec, 4> sigma;
  std::array<double, 4> scale{};
  int gaitCycleSamples = 0;
  int templateDelay = 0;
};

std::string ChannelPath(const std::string& group, const char* kind, int side, int channel) {
  return group + "/" + kind + "/" + std::to_string(side) + "/" + std::to_string(channel);
}

std::string SidePath(const std::string& group, int side) { return group + "/sigma/" + std::to_string(side); }

// Reads one side; raises INVALID_FILE naming what is missing or unusable, so
// that nothing of a damaged side is ever installed.
StoredSide ReadSide(const std::shared_ptr<H5::H5File>& file, int side) {
  const std::string name = std::to_string(side);
  AssertCondition(hdf::H5LinkExists(file, std::string(kTemplateGroup) + "/average", name) &&
                      hdf::H5LinkExists(file, std::string(kTemplateGroup) + "/sigma", name),
                  kTemplateFileFunction, INVALID_FILE, "The template of side " + name + " is missing.");
  StoredSide stored;
  for (int c = 0; c < 4; ++c) {
    const std::string sigmaPath = ChannelPath(kTemplateGroup, "sigma", side, c);
    // Read without NaN repair: a non-finite value must refuse the template,
    // not be interpolated away.
    stored.average[c] = hdf::ReadH5Vector(file, ChannelPath(kTemplateGroup, "average", side, c), -1, -1);
    stored.sigma[c] = hdf::ReadH5Vector(file, sigmaPath, -1, -1);
    stored.scale[c] = hdf::ReadH5Attribute(file, sigmaPath + "/scale");
  }
  const double delay = hdf::ReadH5Attribute(file, SidePath(kTemplateGroup, side) + "/templateDelay");
  const double cycle = hdf::ReadH5Attribute(file, SidePath(kTemplateGroup, side) + "/gaitCycleSamples");
  const arma::uword n = stored.average[0].n_elem;
  bool usable = n >= kShortestStoredTemplate && std::isfinite(delay) && std::isfinite(cycle) &&
                std::trunc(cycle) > 0.0 && std::trunc(cycle) <= 1.0e6 && std::trunc(delay) >= 0.0 &&
                std::trunc(delay) < static_cast<double>(n);
  for (int c = 0; c < 4 && usable; ++c) {
    usable = stored.average[c].n_elem == n && stored.sigma[c].n_elem == n && stored.average[c].is_finite() &&
             stored.sigma[c].is_finite() && arma::all(stored.sigma[c] > 0.0) && std::isfinite(stored.scale[c]) &&
             stored.scale[c] > 0.0;
  }
  AssertCondition(usable, kTemplateFileFunction, INVALID_FILE,
                  "The template of side " + name + " has unusable lengths or values.");
  // Truncation toward zero, as the engine's own integers were stored.
  stored.templateDelay = static_cast<int>(delay);
  stored.gaitCycleSamples = static_cast<int>(cycle);
  return stored;
}

}  // namespace

int GaitTrackImplementation::SaveStepTemplate(const std::string& fileName, const std::string& group) {
  try {
    // A copy, so that the file is written without holding up the feeding
    // thread and from one consistent moment.
    DetectStepsTemplateInfo copy;
    {
      std::lock_guard<std::mutex> lock(mutex);
      const DetectStepsTemplateInfo& info = detectStepsTemplateInfo;
      copy.templateAvailable = info.templateAvailable;
      copy.average = info.average;
      copy.sigma = info.sigma;
      copy.scale = info.scale;
      copy.gaitCycleSamples = info.gaitCycleSamples;
      copy.templateDelay = info.templateDelay;
    }
    const bool absolute = !group.empty() && group[0] == '/';
    // Through the driver the engine's own details file, which may be this
    // file and is still open, was opened with: the HDF5 library shares an
    // open file only between opens of one driver.
    const std::shared_ptr<H5::H5File> file = hdf::H5OpenWrittenFile(fileName);
    hdf::WriteVersion(file);
    if (absolute) {
      hdf::H5RemoveLink(file, group);
    }
    AssertCondition(absolute || (!copy.templateAvailable[0] && !copy.templateAvailable[1]),
                    "qumo::realtime::gait::GaitTrack::SaveStepTemplate", INVALID_ARGUMENT,
                    "The template group '" + group + "' is not an absolute path.");
    for (int side = 0; side < 2; ++side) {
      if (!copy.templateAvailable[side]) {
        continue;
      }
      for (int c = 0; c < 4; ++c) {
        const std::string sigmaPath = ChannelPath(group, "sigma", side, c);
        hdf::WriteH5DataSet(file, ChannelPath(group, "average", side, c), copy.average[side][c]);
        hdf::WriteH5DataSet(file, sigmaPath, copy.sigma[side][c]);
        hdf::WriteH5Attribute(file, sigmaPath + "/scale", copy.scale[side][c]);
      }
      hdf::WriteH5Attribute(file, SidePath(group, side) + "/gaitCycleSamples",
                            static_cast<double>(copy.gaitCycleSamples[side]));
      hdf::WriteH5Attribute(file, SidePath(group, side) + "/templateDelay",
                            static_cast<double>(copy.templateDelay[side]));
    }
    return 0;
  } catch (...) {
    NoteIfMemoryExhaustion();
    QUMO_LOG_ERROR << "Caught an unexpected error saving step template";
    return 1;
  }
}

int GaitTrackImplementation::LoadStepTemplate(const std::string& fileName) {
  if (fileName.empty()) {
    QUMO_LOG_DEBUG << "Empty template filename provided. Not loading template.";
    return 1;
  }
  if (state == Uninitialized) {
    // The templates take their shape, and detection its filters, from it.
    QUMO_LOG_ERROR << "InitializeState must be called before a step template can be loaded";
    return 1;
  }
  std::shared_ptr<H5::H5File> file;
  try {
    file = hdf::H5OpenFile(fileName, H5F_ACC_RDONLY);
  } catch (...) {
    NoteIfMemoryExhaustion();
    QUMO_LOG_ERROR << "Caught an unexpected error in LoadStepTemplate";
    return 1;
  }
  bool loaded = false;
  try {
    if (!hdf::H5LinkExists(file, "/", "TemplateInfo")) {
      QUMO_LOG_DEBUG << "Link doesn't exist" << fileName << ", "
                     << "TemplateInfo";
      return 1;
    }
    const std::array<StoredSide, 2> sides = {ReadSide(file, 0), ReadSide(file, 1)};
    std::lock_guard<std::mutex> lock(mutex);
    DetectStepsTemplateInfo& info = detectStepsTemplateInfo;
    for (int side = 0; side < 2; ++side) {
      for (int c = 0; c < 4; ++c) {
        info.average[side][c] = sides[side].average[c];
        info.sigma[side][c] = sides[side].sigma[c];
      }
      info.scale[side] = sides[side].scale;
      info.gaitCycleSamples[side] = sides[side].gaitCycleSamples;
      info.templateDelay[side] = sides[side].templateDelay;
      info.templateAvailable[side] = true;
    }
    loaded = true;
  } catch (...) {
    // Reported below; the template state stays as it was. Memory exhaustion
    // fails the call.
    if (NoteIfMemoryExhaustion()) {
      QUMO_LOG_ERROR << "Ran out of memory loading the step template";
      return 1;
    }
  }
  try {
    if (!loaded) {
      std::lock_guard<std::mutex> lock(mutex);
      detectStepsTemplateInfo.templateAvailable = {false, false};
      feedback.Status.name = "Error";
      feedback.Status.description = "Unable to load template";
      QUMO_LOG_ERROR << "Error loading template from file";
    }
    const DetailsGroup root = Details();
    root.Write("initialMagnitudeFilter", detectStepsInitialInfo.initialMagnitudeFilter);
    root.Write("templateMagnitudeFilter", detectStepsTemplateInfo.templateMagnitudeFilter);
    return 0;
  } catch (...) {
    NoteIfMemoryExhaustion();
    QUMO_LOG_ERROR << "Caught an unexpected error in LoadStepTemplate";
    return 1;
  }
}

}  // namespace qumo::realtime::gait

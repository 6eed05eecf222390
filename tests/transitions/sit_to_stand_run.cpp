/*
 * Simulates sit-to-stand recordings, stores them as HDF5 files in a temporary folder and opens
 * them as a monitor set for an analyser to work on. Settings become a simulation, the simulation
 * becomes an input file, and the returned run owns the folder, the open set and, where the
 * settings are known, the truth. Messages written to the output files can then be read back as
 * text.
 */
#include "transitions/sit_to_stand_run.h"

#include <H5Cpp.h>

#include "hdf/hdf_file.h"
#include "support/hdf_read_back.h"
#include "support/motion_simulator_output.h"
#include "support/sensor_noise.h"

namespace qumo::testing {

SimulationSettings NoisySensors(std::uint64_t seed) {
  SimulationSettings settings;
  settings.seed = seed;
  settings.errors = WalkNoise();
  return settings;
}

SimulatedRecording SimulateSitToStand(const SitToStandSettings& settings, bool noisy) {
  SimulationSettings simulation;
  simulation.seed = settings.seed;
  if (noisy) {
    simulation = NoisySensors(settings.seed);
  }
  return Simulate(SitToStandScenario(settings), simulation);
}

std::unique_ptr<SitToStandRun> OpenSimulation(const SimulatedRecording& simulation, bool details, int format) {
  // The run's folder is declared before its set, so on destruction the set goes first and the
  // folder last.
  auto run = std::make_unique<SitToStandRun>();
  const std::string input = run->folder.File("input.h5");
  WriteSimulation(simulation, input, TruthPathFor(input), format);
  run->set = std::make_unique<monitors::MonitorSet>(
      hdf::H5OpenFile(input, H5F_ACC_RDONLY), hdf::H5OpenFile(run->OutputPath(), H5F_ACC_TRUNC),
      details ? hdf::H5OpenFile(run->DetailsPath(), H5F_ACC_TRUNC) : nullptr);
  return run;
}

std::unique_ptr<SitToStandRun> OpenSitToStand(const SitToStandSettings& settings, bool noisy, bool details) {
  auto run = OpenSimulation(SimulateSitToStand(settings, noisy), details);
  // The truth is filled only here. A run opened straight from a simulation has an empty one.
  run->truth = SitToStandTruthOf(settings);
  return run;
}

std::vector<std::string> RecordedTexts(const std::string& filePath, const std::string& codeName) {
  const H5::H5File file = OpenForReading(filePath);
  const std::string group = "/Messages/" + codeName;
  std::vector<std::string> texts;
  // The parent is tested first because HDF5 reports an error, not false, when an intermediate
  // group of the path is absent.
  if (!file.nameExists("/Messages") || !file.nameExists(group)) {
    return texts;
  }
  for (const std::string& member : GroupMembers(file, group)) {
    if (member.rfind("Occurrence", 0) == 0) {
      texts.push_back(AttributeString(file, group + "/" + member, "specificMessage"));
    }
  }
  return texts;
}

}  // namespace qumo::testing

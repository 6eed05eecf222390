/*
 * Feeds a recorded trial through the live MTBI engine one sample at a time and stores the metrics
 * it hands back. The settings are checked first, then the companion file is prepared, the sensors
 * are checked and their signals loaded, and only then is the engine set up and fed.
 * CollectMtbiEntries sorts each poll into one list per result, and the lists are written after the
 * last sample. A sensor's place in kMtbiReplayLocations is also its index in the loaded signals,
 * its place in the call and its monitor id, so these must stay in step.
 */
#include "realtime/mtbi_process_recording.h"

#include <H5Cpp.h>

#include <armadillo>
#include <array>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/log.h"
#include "foundation/message.h"
#include "foundation/scoped_log.h"
#include "hdf/hdf_datasets.h"
#include "realtime/companion_details.h"
#include "realtime/mtbi.h"
#include "realtime/mtbi_implementation.h"
#include "recording/location.h"
#include "recording/monitor_set.h"

namespace qumo::realtime::mtbi {
namespace {

constexpr char kProcessMtbiRecordingName[] =
    "qumo::realtime::mtbi::ProcessMTBIRecording(const std::shared_ptr<H5::H5File> inputFile,const "
    "std::shared_ptr<H5::H5File> outputFile,const double swayWindowDuration,const std::shared_ptr<H5::H5File> "
    "detailsFile, bool isHorizontalMovement, bool doTurnDetection)";
constexpr double kMtbiReplayRate = 128.0;      // Hz
// At 128 Hz this is one poll every 0.5 s.
constexpr arma::uword kMtbiPollInterval = 64;  // samples

// The results by metric code, in the order they are written.
const std::array<std::pair<rtMetricCode, const char*>, 5> kMtbiReplayResults = {{
    {HEAD_ROM, "/Measures/mTBI/Head RoM"},
    {HEAD_VELOCITY, "/Measures/mTBI/Head Velocity"},
    {TRUNK_ROM, "/Measures/mTBI/Trunk RoM"},
    {TRUNK_VELOCITY, "/Measures/mTBI/Trunk Velocity"},
    {CORONAL_RMS_SWAY, "/Processed/mTBI/swayML"},
}};

// The order must match the ids 0, 1 and 2 that InitializeState is given for forehead, sternum and
// lumbar.
const std::array<monitors::Location, 3> kMtbiReplayLocations = {monitors::Forehead, monitors::Sternum,
                                                                monitors::LumbarSpine};

// One sensor's signals: accelerometer, gyroscope, magnetometer (N x 3) and
// orientation (N x 4).
using MtbiReplaySignals = std::array<arma::mat, 4>;

// Writes n_cols doubles, so the target must have room for them; the column check in
// ProcessMTBIRecording ensures that before the replay starts.
void CopyReplayRow(const arma::mat& signal, arma::uword row, double* target) {
  for (arma::uword column = 0; column < signal.n_cols; ++column) {
    target[column] = signal(row, column);
  }
}

// The entries of one poll, appended to the result rows (value, time).
void CollectMtbiEntries(const Feedback& feedback, std::array<std::vector<std::array<double, 2>>, 5>& rows) {
  for (const Metric& metric : feedback.Metrics) {
    if (metric.values.empty()) {
      continue;
    }
    QUMO_LOG_DEBUG << "ProcessMTBIRecording::Metric " << metric.name << "[" << metric.values.size()
                   << "] : " << metric.values[0];
    // The table size stands for "not found". Entries of a code without a table row are logged and
    // dropped, so handling another metric needs a new row in the table and a longer rows array.
    std::size_t result = kMtbiReplayResults.size();
    for (std::size_t r = 0; r < kMtbiReplayResults.size(); ++r) {
      if (kMtbiReplayResults[r].first == metric.id) {
        result = r;
      }
    }
    if (result == kMtbiReplayResults.size()) {
      QUMO_LOG_ERROR << kProcessMtbiRecordingName << ": Unhandled metric id: " << metric.id << "("
                     << RTMetricCodeToStr(metric.id) << ")";
      continue;
    }
    if (metric.id == HEAD_ROM) {
      QUMO_LOG_DEBUG << "ProcessMTBIRecording::Extracting HeadRoM";
    }
    for (std::size_t i = 0; i < metric.values.size(); ++i) {
      rows[result].push_back({metric.values[i], metric.times[i]});
    }
  }
}

}  // namespace

// The suffix follows the whole name, extension included: "trial.h5" gives "trial.h5.realtime.h5".
std::string CompanionDetailsPath(const std::string& detailsPath) { return detailsPath + ".realtime.h5"; }

void ProcessMTBIRecording(const std::shared_ptr<H5::H5File> inputFile, const std::shared_ptr<H5::H5File> outputFile,
                          const double swayWindowDuration, const std::shared_ptr<H5::H5File> detailsFile,
                          bool isHorizontalMovement, bool doTurnDetection, const MTBISettings& settings) {
  const ScopedLog scope(kProcessMtbiRecordingName);
  // The settings are refused here, by name, before any file is touched.
  MTBI engine(settings);
  // The returned record is dropped; the call is made for its refusal of a setting whose sample
  // count does not fit an int. Left to InitializeState, that refusal would come only after the
  // companion file had been prepared.
  MTBIDerived::Of(settings, kMtbiReplayRate);
  monitors::MonitorSet monitorSet(inputFile, outputFile, detailsFile);

  std::string companion;
  if (detailsFile) {
    companion = CompanionDetailsPath(detailsFile->getFileName());
    // The names of the files in use go along so that a companion equal to one of them can be
    // refused. A null input or output file gives an empty name.
    PrepareCompanionDetails(companion,
                            {inputFile ? inputFile->getFileName() : "", outputFile ? outputFile->getFileName() : "",
                             detailsFile->getFileName()},
                            kProcessMtbiRecordingName);
  }

  std::vector<monitors::Requirement> requirements;
  for (const monitors::Location location : kMtbiReplayLocations) {
    requirements.push_back(
        monitors::Requirement::At(location).Inertial().WithMagnetometer().WithOrientation().WithRadio().ExactRate(
            kMtbiReplayRate));
  }
  monitorSet.CheckRequirements(requirements);

  std::array<MtbiReplaySignals, 3> sensors;
  for (std::size_t slot = 0; slot < sensors.size(); ++slot) {
    const monitors::Location location = kMtbiReplayLocations[slot];
    sensors[slot] = {monitorSet.GetSensorData(location, monitors::Accelerometer),
                     monitorSet.GetSensorData(location, monitors::Gyroscope),
                     monitorSet.GetSensorData(location, monitors::Magnetometer),
                     monitorSet.GetSensorData(location, monitors::Orientation)};
  }
  // The forehead accelerometer sets the length that all twelve signals must share, since the
  // replay reads the same row g from each.
  const arma::uword samples = sensors[0][0].n_rows;
  for (const MtbiReplaySignals& signals : sensors) {
    for (std::size_t type = 0; type < signals.size(); ++type) {
      // Type 3 is the orientation, with four quaternion parts; the other types have three axes.
      AssertCondition(signals[type].n_rows == samples && signals[type].n_cols == (type == 3 ? 4u : 3u),
                      kProcessMtbiRecordingName, INVALID_OBJECT,
                      "The sensor signals of the recording differ in length.");
    }
  }

  try {
    engine.InitializeState(kMtbiReplayRate, 0, 1, 2, isHorizontalMovement, doTurnDetection, swayWindowDuration);
  } catch (const std::invalid_argument& e) {
    // Rethrown as a coded error under this function's name, keeping the engine's own text.
    Raise(kProcessMtbiRecordingName, INVALID_ARGUMENT, e.what());
  }
  if (detailsFile) {
    engine.SetDetailsFile(companion);
  }

  std::vector<Sample> call(sensors.size());
  for (std::size_t slot = 0; slot < call.size(); ++slot) {
    call[slot].monitorId = static_cast<std::int32_t>(slot);
  }
  std::array<std::vector<std::array<double, 2>>, 5> rows;
  arma::uword refused = 0;
  for (arma::uword g = 0; g < samples; ++g) {
    for (std::size_t slot = 0; slot < call.size(); ++slot) {
      CopyReplayRow(sensors[slot][0], g, call[slot].accelerometer.data());
      CopyReplayRow(sensors[slot][1], g, call[slot].gyroscope.data());
      CopyReplayRow(sensors[slot][2], g, call[slot].magnetometer.data());
      CopyReplayRow(sensors[slot][3], g, call[slot].orientation.data());
    }
    // The result of ProcessSample is not used here, so a refused call is recognised by a
    // recordingSample that did not advance.
    const std::int32_t before = engine.Implementation().recordingSample;
    engine.ProcessSample(call);
    if (engine.Implementation().recordingSample == before) {
      ++refused;
    }
    // The first poll comes right after sample 0. With 200 samples the polls follow samples 0, 64,
    // 128 and 192, and the call after the loop collects what 193 to 199 produced.
    if (g % kMtbiPollInterval == 0) {
      CollectMtbiEntries(engine.GetFeedback(), rows);
    }
  }
  // The values of the samples after the last poll belong to the run too.
  CollectMtbiEntries(engine.GetFeedback(), rows);
  if (refused > 0) {
    Warn(kProcessMtbiRecordingName, outputFile, detailsFile, INVALID_OBJECT,
         "The real-time head-movement engine refused " + std::to_string(refused) + " of " + std::to_string(samples) +
             " samples.");
  }

  for (std::size_t r = 0; r < kMtbiReplayResults.size(); ++r) {
    // A result without entries becomes a 0 x 2 matrix and is still written, so the output holds
    // all five data sets after a completed run.
    arma::mat matrix(rows[r].size(), 2);
    for (std::size_t i = 0; i < rows[r].size(); ++i) {
      matrix(i, 0) = rows[r][i][0];
      matrix(i, 1) = rows[r][i][1];
    }
    hdf::WriteH5DataSet(outputFile, kMtbiReplayResults[r].second, matrix);
  }
}

}  // namespace qumo::realtime::mtbi

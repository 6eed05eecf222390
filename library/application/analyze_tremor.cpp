/*
 * Searches every recording for spectral bumps, derives one tremor band from the pooled bumps, then
 * goes through the same recordings again to detect tremor with that band. Analyze drives both
 * passes through CaptureRecording, which wraps AnalyseRecording and records its failures before
 * passing them on. The band, the pooled bumps and the application's current file handles carry
 * state between calls. The band depends on the bumps of the whole set, so the second pass cannot
 * start until the first has covered each recording.
 */
#include "application/analyze_tremor.h"

#include <H5Cpp.h>

#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "application/run/run_files.h"
#include "application/run/written_paths.h"
#include "foundation/log.h"
#include "foundation/memory_exhaustion.h"
#include "foundation/message.h"
#include "foundation/scoped_log.h"
#include "hdf/hdf_attributes.h"
#include "hdf/hdf_datasets.h"
#include "hdf/hdf_file.h"
#include "recording/analysis_setup.h"
#include "recording/monitor_set.h"
#include "recording/time_statistics.h"
#include "upper_limb/tremor_band.h"
#include "upper_limb/tremor_detector.h"

namespace qumo {

namespace {

const char* const kAnalyzeName = "qumo::AnalyzeTremor::Analyze()";

// The locations analysed when -x names none, in this order.
const monitors::Location kDefaultLocations[] = {monitors::LeftFoot,   monitors::RightFoot,   monitors::LeftWrist,
                                                monitors::RightWrist, monitors::LumbarSpine, monitors::Sternum};

// CollectBumps adds to the pooled bumps and writes no tremor metrics; Analyse leaves the pool
// alone and writes the metrics.
enum class Stage { CollectBumps, Analyse };

// A failure other than a message, recorded in both files as UNKNOWN_ERROR and
// `code` and thrown as `code`.
[[noreturn]] void RecordAndThrow(Application& test, MessageCode code, const std::string& text) {
  Message unknown(UNKNOWN_ERROR);
  unknown.origination = kAnalyzeName;
  Message coded(code);
  coded.origination = kAnalyzeName;
  coded.specificMessage = text;
  for (Message* message : {&unknown, &coded}) {
    message->WriteToHDF(test.h5Details);
    message->WriteToHDF(test.h5Output);
  }
  hdf::WriteH5Attribute(test.h5Details, "/errorDuringProcessing", 1.0);
  throw coded;
}

// One recording in one stage: its files, the recording model, one detector
// for all its locations.
void AnalyseRecording(AnalyzeTremor& test, std::size_t i, Stage stage, const TremorBand& band,
                      std::vector<TremorDetector::Bump>& pooled) {
  // Both handles are switched before the input is opened: if opening fails, the handlers in
  // CaptureRecording then write to this recording's files, not to those of the one before.
  test.h5Details = i < test.recordingDetails.size() ? test.recordingDetails[i] : nullptr;
  test.h5Output = i < test.recordingOutputs.size() ? test.recordingOutputs[i] : nullptr;
  test.h5Input = hdf::H5OpenFile(test.inputFile[i], H5F_ACC_RDONLY);
  test.logFilePath = PathOrNone(test.logFile, i);
  // Through the descriptor the run holds; the set-up then logs on there.
  test.runFiles->LogTo(test.logFilePath, test.logLevel);
  InitializeAnalysis(test.h5Input, test.h5Output, PathOrNone(test.recordingLogs, i), test.logLevel, test.sensorLabel);
  hdf::WriteH5Attribute(test.h5Details, "/startedProcessingTremor", 1.0);

  monitors::MonitorSet recording(test.h5Input, test.h5Output, test.h5Details);
  time::WriteMonitorTimeStatistics(recording, "/Algorithms/Synchronization");
  recording.SetBiasRemoval(true);
  // The set fixes the order of analysis by Location value, whatever the order of insertion, and
  // holds a repeated location once.
  std::set<monitors::Location> locations;
  if (!test.sensorLocation.empty()) {
    locations = recording.ParseLocations(test.sensorLocation);
  } else {
    for (const monitors::Location location : kDefaultLocations) {
      if (recording.IncludesMonitorLocation(location)) locations.insert(location);
    }
  }
  recording.WriteSensorData();

  TremorDetector detector(recording);
  detector.estimateRateRequested = 1.0;
  for (const monitors::Location location : locations) {
    // One detector serves all locations, so the band is set again before each. During the search
    // it is still the default TremorBand; in the second pass it is the estimated one.
    detector.tremorFrequencyLowerBound = band.lower;
    detector.tremorFrequencyUpperBound = band.upper;
    detector.SetLocation(location);
    if (stage == Stage::CollectBumps) {
      QUMO_LOG_DEBUG << "First stage of tremor detection. Finding spectral bumps.";
      const std::vector<TremorDetector::Bump> found = detector.FindSpectralBumps();
      pooled.insert(pooled.end(), found.begin(), found.end());
      QUMO_LOG_DEBUG << "Found " << found.size() << " bumps in stage 1.";
    } else {
      // The recording model and the detector are built anew in each pass, so the bumps are
      // searched again before DetectTremor. The returned list is dropped: these bumps were pooled
      // in the first pass.
      detector.FindSpectralBumps();
      detector.DetectTremor();
      detector.WriteHaldenOutput();
      hdf::WriteH5Attribute(test.h5Details,
                            "/Algorithms/Tremor/" + monitors::GetLocationString(location) + "/finishedTremorAnalysis",
                            1.0);
    }
  }
  // Written at the end of either pass, so it is already present after the search;
  // finishedTremorAnalysis under a location marks the second pass.
  hdf::WriteH5Attribute(test.h5Details, "/finishedProcessingTremor", 1.0);
}

// The recording's failures in its own files, then thrown to end the run.
void CaptureRecording(AnalyzeTremor& test, std::size_t i, Stage stage, const TremorBand& band,
                      std::vector<TremorDetector::Bump>& pooled) {
  // Taken before the work starts, so that the last handler can tell an exhaustion during this
  // recording from an earlier one.
  const std::uint64_t exhaustionBefore = MemoryExhaustionCount();
  try {
    AnalyseRecording(test, i, stage, band, pooled);
  } catch (const Message& caught) {
    Message message = caught;
    message.WriteToHDF(test.h5Details);
    message.WriteToHDF(test.h5Output);
    hdf::WriteH5Attribute(test.h5Details, "/errorDuringProcessing", 1.0);
    throw message;
  } catch (const std::logic_error& error) {
    QUMO_LOG_ERROR << "main() Caught a std::logic_error. Probably thrown by Armadillo. e.what() = " << error.what();
    RecordAndThrow(test, STD_LOGIC_EXCEPTION_CAUGHT,
                   std::string("May have been thrown by Armadillo. Generic message: ") + error.what());
  } catch (const std::runtime_error& error) {
    RecordAndThrow(test, STD_RUNTIME_EXCEPTION_CAUGHT, error.what());
  } catch (const std::bad_alloc&) {
    // Passed on without writing to the files. This handler must stay ahead of the catch-all, which
    // would record the failure as an unknown exception.
    throw;
  } catch (...) {
    ThrowIfExhaustedSince(exhaustionBefore);
    QUMO_LOG_ERROR << "main() caught some unknown type of error that is not part of the standard library.";
    RecordAndThrow(test, UNKNOWN_EXCEPTION_CAUGHT, "");
  }
}

// The summary is one of the run's files: what the earlier summary held is
// carried into it, and it replaces the earlier one only with the others.
void WriteSummary(AnalyzeTremor& test, const TremorBand& band, const std::vector<TremorDetector::Bump>& pooled) {
  const std::shared_ptr<H5::H5File> summary = test.runFiles->CreateContinuation({"-U", test.summaryFilename}, true);
  hdf::WriteH5Attribute(summary, "/Algorithms/Tremor/tremorFrequencyLowerBound", band.lower);
  hdf::WriteH5Attribute(summary, "/Algorithms/Tremor/tremorFrequencyUpperBound", band.upper);
  // Three parallel columns: element b of each describes the same bump, in the order the recordings
  // and their locations were searched.
  arma::vec frequencies(pooled.size());
  arma::vec fractions(pooled.size());
  arma::vec totals(pooled.size());
  for (arma::uword b = 0; b < pooled.size(); ++b) {
    frequencies[b] = pooled[b].frequency;
    fractions[b] = pooled[b].powerFraction;
    totals[b] = pooled[b].totalPower;
  }
  hdf::WriteH5DataSet(summary, "/Algorithms/Tremor/frequencies", frequencies);
  hdf::WriteH5DataSet(summary, "/Algorithms/Tremor/powerFractions", fractions);
  hdf::WriteH5DataSet(summary, "/Algorithms/Tremor/totalPowers", totals);
}

}  // namespace

AnalyzeTremor::AnalyzeTremor() {
  severalRecordings = true;
  writesSummary = true;
}

void AnalyzeTremor::Analyze() {
  const ScopedLog log(kAnalyzeName);
  TremorBand band;
  std::vector<TremorDetector::Bump> pooled;
  // A failure leaves this loop at once, so no band is estimated from part of the set. With 2, 0
  // and 3 bumps in three recordings the pool holds 5, and the second recording is still analysed
  // later.
  for (std::size_t i = 0; i < inputFile.size(); ++i) {
    CaptureRecording(*this, i, Stage::CollectBumps, band, pooled);
  }
  if (pooled.empty()) {
    QUMO_LOG_DEBUG << "In stage 0 of tremor detection, no bumps were detected. Exiting.";
    return;
  }
  // From here on the estimated band replaces the default one, for the summary and for each
  // recording of the second pass.
  band = EstimateTremorBand(pooled, band);
  if (!summaryFilename.empty()) {
    WriteSummary(*this, band, pooled);
  }
  for (std::size_t i = 0; i < inputFile.size(); ++i) {
    CaptureRecording(*this, i, Stage::Analyse, band, pooled);
  }
}

}  // namespace qumo

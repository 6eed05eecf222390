/*
 * Each test's Analyze passes the object itself, as the settings, to a template that is given the
 * analyser type. A TestFrame opens the run and supplies the recording; the locations are resolved
 * from it, the analyser runs over them, and the metrics that come back are written in one go.
 * Finish is the last call in both routes, after the combined write.
 */
#include "application/general_movement_tests.h"

#include <set>
#include <string>
#include <vector>

#include "application/lumbar_orientation.h"
#include "application/test_frame.h"
#include "metrics/combined_output_writer.h"
#include "recording/monitor_set.h"
#include "upper_limb/finger_and_heel_analyzers.h"
#include "upper_limb/general_analyzer.h"

namespace qumo {

namespace {

// The location loop with analyser `Analyser` over `locations`, then every
// completed location's metrics at their shared output paths (also for one
// location, so that a reader always finds "locations" and "codes").
template <typename Analyser>
void AnalyseEachLocation(TestFrame& frame, const Application& test, const std::set<monitors::Location>& locations) {
  Analyser analyser(frame.Recording());
  // One analyser object serves the whole loop, and the lambda only starts it.
  const auto kept = frame.ForEachLocation(locations, analyser, [](Analyser& each) { each.Analyze(); });
  std::vector<Metric> everyLocation;
  for (const auto& [location, results] : kept) {
    // Metrics are appended location by location: two locations with six each give a list of
    // twelve. With nothing kept, the write below still runs, on an empty list.
    everyLocation.insert(everyLocation.end(), results.metrics.begin(), results.metrics.end());
  }
  frame.Stage([&] { WriteCombinedOutput(test.h5Output, everyLocation); });
}

template <typename Analyser>
void RunLimbTest(const Application& test, const std::string& functionName) {
  TestFrame frame(test, functionName);
  frame.Recording().SetBiasRemoval(true);
  const std::set<monitors::Location> locations = frame.Recording().ParseLocations(test.sensorLocation);
  AnalyseEachLocation<Analyser>(frame, test, locations);
  frame.Finish();
}

}  // namespace

void AnalyzeFingerTap::Analyze() { RunLimbTest<FingerTap>(*this, "qumo::AnalyzeFingerTap::Analyze()"); }

void AnalyzeFingerToNose::Analyze() { RunLimbTest<FingerToNose>(*this, "qumo::AnalyzeFingerToNose::Analyze()"); }

void AnalyzeHeelShin::Analyze() { RunLimbTest<HeelShin>(*this, "qumo::AnalyzeHeelShin::Analyze()"); }

void AnalyzeGeneral::Analyze() {
  TestFrame frame(*this, "qumo::AnalyzeGeneral::Analyze()");
  monitors::MonitorSet& recording = frame.Recording();
  const std::set<monitors::Location> locations = recording.ParseLocations(sensorLocation);
  recording.SetBiasRemoval(true);
  recording.WriteSensorData();
  // `locations` is what -x selected, so a recording with a lumbar sensor still skips this when -x
  // names only a wrist.
  if (h5Details && locations.count(monitors::LumbarSpine) > 0) {
    frame.Stage([&] { WriteLumbarOrientation(recording, h5Details); });
  }
  AnalyseEachLocation<GeneralAnalyzer>(frame, *this, locations);
  frame.Finish();
}

}  // namespace qumo

// qumo::TestFrame: the frame every test class's Analyze() shares. It logs the
// entry line, builds the recording model from the application's open files,
// runs each stage under one rule (a qumo::Message from the stage is written to
// the details and then the output file and kept; the last kept one wins; the
// next stage starts normally) and at the end throws the kept message or logs
// the leaving line.
//
//   TestFrame frame(*this, "qumo::AnalyzeExample::Analyze()");
//   frame.Recording().SetBiasRemoval(true);             // preparation: not caught
//   frame.Stage([&] { ExampleAnalyzer(frame.Recording()).Analyze(); });
//   frame.Finish();
//
// A check that fails a test at once calls qumo::Raise with the function name
// and the output and details files; later stages then do not run and the kept
// message is not thrown.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "foundation/message.h"
#include "metrics/algorithm.h"
#include "metrics/metric.h"
#include "recording/location.h"

namespace qumo {

class Application;

namespace monitors {
class MonitorSet;
}

class TestFrame {
 public:
  // Logs "Entering " + functionName, then builds the recording model from the
  // application's input, output and details files; a loader failure is not
  // caught.
  TestFrame(const Application& application, std::string functionName);
  ~TestFrame();
  TestFrame(const TestFrame&) = delete;
  TestFrame& operator=(const TestFrame&) = delete;

  monitors::MonitorSet& Recording() { return *recording_; }
  const std::string& FunctionName() const { return functionName_; }
  // The last kept stage failure; code 0 while none was kept.
  const Message& Pending() const { return pending_; }

  // Runs one captured stage and returns whether it completed. Exceptions
  // other than qumo::Message pass through untouched, and so does a message
  // without a code, which cannot be kept as a failure.
  template <typename Calls>
  bool Stage(Calls&& calls) {
    return Capture(std::forward<Calls>(calls), true);
  }

  // As Stage, for an optional analysis whose failure must not fail the test:
  // the message is written to the details and then the output file but not
  // kept.
  template <typename Calls>
  bool RecordedStage(Calls&& calls) {
    return Capture(std::forward<Calls>(calls), false);
  }

  // What one location's completed stage left in the analyser.
  struct LocationResults {
    std::vector<Metric> metrics;
    std::map<std::string, Algorithm::EventsAndIntervals> events;
  };
  // One captured stage per location, in ascending order, on the same
  // analyser: its location is set (which checks its requirements) and
  // `analyse(analyser)` runs. A failure ends only that location's stage.
  // Returns, for each location whose stage completed, copies of the
  // analyser's metrics and events right after it, so that results of one
  // location are not lost when the next one reuses the analyser's output
  // paths.
  template <typename Analyser, typename Analyse>
  std::map<monitors::Location, LocationResults> ForEachLocation(const std::set<monitors::Location>& locations,
                                                                Analyser& analyser, Analyse&& analyse) {
    std::map<monitors::Location, LocationResults> resultsByLocation;
    for (const monitors::Location location : locations) {
      bool completed = false;
      Stage([&] {
        analyser.SetLocation(location);
        analyse(analyser);
        completed = true;
      });
      if (completed) {
        resultsByLocation[location] = LocationResults{analyser.metrics, analyser.events};
      }
    }
    return resultsByLocation;
  }
  // Throws a copy of the kept failure, or logs "Leaving " + function name.
  void Finish() const;

 private:
  template <typename Calls>
  bool Capture(Calls&& calls, bool keep) {
    try {
      std::forward<Calls>(calls)();
      return true;
    } catch (const Message& message) {
      if (message.code == NO_MESSAGE) {
        throw;
      }
      if (keep) {
        Keep(message);
      } else {
        Record(message);
      }
      return false;
    }
  }

  void Record(Message message) const;
  void Keep(Message message);

  std::string functionName_;
  std::shared_ptr<H5::H5File> outputFile_;
  std::shared_ptr<H5::H5File> detailsFile_;
  Message pending_;
  std::unique_ptr<monitors::MonitorSet> recording_;
};

}  // namespace qumo

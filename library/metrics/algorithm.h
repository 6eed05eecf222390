// qumo::Algorithm: the base of every analyser. It ties an analyser to the
// recording it runs on and to the run's details and output files, keeps the
// analyser's metrics and its events (time marks with durations, such as gait
// cycles, turns or sleep onsets), and writes both to those files. The events
// and their output paths come from the built-in event-definition catalogue.
#pragma once

#include <armadillo>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "metrics/metric.h"
#include "recording/location.h"

namespace H5 {
class H5File;
}

namespace qumo::monitors {
class MonitorSet;
}

namespace qumo {

class Algorithm {
 public:
  // The occurrences of one event. Times and durations in seconds from the
  // start of the analysed recording, one row per occurrence and one column
  // per side (one column for a unilateral event).
  struct EventsAndIntervals {
    arma::mat startTimes;
    arma::mat durations;  // may stay empty
    std::string path;     // output path, always beginning with "/"
  };

  // Takes shares of the recording's details and output files (either may be
  // empty: nothing is then written to it) and reads the event catalogue. Does
  // not check requirements. The recording must outlive the analyser.
  explicit Algorithm(monitors::MonitorSet& monitorSet);
  virtual ~Algorithm();

  // Declares and verifies the sensors and sample rates the analyser needs;
  // throws qumo::Message when they are not met.
  virtual void CheckRequirements() = 0;

  // Stores the location, then checks the requirements again (also when the
  // location is unchanged).
  void SetLocation(const monitors::Location& location);

  std::vector<Metric> GetMetrics();

  // Writes every metric into the details file: all rows, or with `validOnly`
  // only the valid rows within tolerances. An empty prefix puts each metric
  // under "/Metrics/<group>/<location>/".
  void WriteMetricsToDetails(const std::string& prefix, bool validOnly);

  // Writes every metric at its catalogue path, then every event that has
  // occurrences as "startTimes" and "durations" below its path.
  void WriteHaldenOutput();

  // Fills `events` with one empty entry per catalogue event.
  void ConfigureFromJSON();

  // The analyser's folder in the details file, set by the derived class.
  std::string detailsPrefix;
  monitors::MonitorSet& monitorSet;
  // In the order the analyser added them.
  std::vector<Metric> metrics;
  monitors::Location location = monitors::Unknown;
  std::shared_ptr<H5::H5File> detailsFile;
  std::shared_ptr<H5::H5File> outputFile;
  std::string extraText;
  // By event identifier, e.g. "TPS_T" for the starts of turns.
  std::map<std::string, EventsAndIntervals> events;
};

}  // namespace qumo

// Processor time of the stages of a long pipeline: the pipeline stamps the
// clock after each stage with the stage's name, then logs a table of stage
// times and shares and writes the same figures into the details file.
#pragma once

#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace H5 {
class H5File;
}

namespace qumo::time {

class Durations {
 public:
  // No reading yet: the first Add marks the start.
  Durations() = default;
  // Takes the starting reading at once, under `firstLabel` (pipelines pass an
  // empty one: the first reading's name is never reported).
  explicit Durations(const std::string& firstLabel);

  // Appends the current processor-clock reading and the name of the stage that
  // just ended.
  void Add(const std::string& functionName);

  // Logs one info entry: a line per stage with its seconds and its percentage
  // of the first-to-last time, then a "Total" line.
  void Print() const;

  // Writes /ProcessingTime/StageNN/{functionName,duration,percent} for every
  // stage. Lists of different lengths are an INVALID_OBJECT reported to `file`.
  void WriteToHDF(std::shared_ptr<H5::H5File> file) const;

  // Processor-clock readings (std::clock, microseconds) and the name given
  // with each; entry i >= 1 is the stage from reading i-1 to reading i.
  std::vector<std::clock_t> ticks;
  std::vector<std::string> functionNames;
};

}  // namespace qumo::time

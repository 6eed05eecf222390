// A recording with still Left Ankle and Right Ankle units at 128 Hz, opened as
// a MonitorSet with output and details files as asked, for tests that run the
// ankle gait analyser's stages on steps filled by hand.
#pragma once

#include <armadillo>
#include <memory>
#include <string>

#include "recording/monitor_set.h"
#include "support/temp_directory.h"

namespace H5 {
class H5File;
}

namespace qumo::testing {

class AnkleRecording {
 public:
  // `gyroscope` (N x 3) for both units; empty keeps them still.
  AnkleRecording(std::size_t samples, bool withOutput, bool withDetails, const arma::mat& gyroscope = arma::mat());

  monitors::MonitorSet& set() { return *set_; }
  std::string OutputPath() const { return folder_.File("output.h5"); }
  std::string DetailsPath() const { return folder_.File("details.h5"); }
  // Closes the output and details files (the set keeps its shares until
  // destroyed, so this destroys the set as well).
  void Close();

 private:
  TempDirectory folder_;
  std::unique_ptr<monitors::MonitorSet> set_;
};

}  // namespace qumo::testing

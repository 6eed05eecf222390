// A recording of one sensor pair of the gait bout detector (both feet or
// both ankles) written with the recording writer: still units whose
// gyroscopes may be replaced, with the sensors' noise, opened with new output
// and details files.
#pragma once

#include <armadillo>
#include <memory>

#include "recording/monitor_set.h"
#include "support/temp_directory.h"

namespace qumo::testing {

class GaitWatchPairRecording {
 public:
  // `samples` at 128 Hz; an empty gyroscope leaves that unit at rest.
  GaitWatchPairRecording(bool feet, arma::uword samples, const arma::mat& leftGyroscope = arma::mat(),
                         const arma::mat& rightGyroscope = arma::mat());
  TempDirectory folder;
  std::unique_ptr<monitors::MonitorSet> set;
};

}  // namespace qumo::testing

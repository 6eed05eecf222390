/*
 * Points an orientation tracker at the lumbar location, runs it over the recording and stores the
 * result as one dataset. The location must be set before Estimate, and the orientation is read
 * only after it.
 */
#include "application/lumbar_orientation.h"

#include <armadillo>

#include "hdf/hdf_datasets.h"
#include "orientation/orientation_track.h"
#include "recording/location.h"
#include "recording/monitor_set.h"

namespace qumo {

void WriteLumbarOrientation(monitors::MonitorSet& recording, std::shared_ptr<H5::H5File> detailsFile) {
  OrientationTrack tracker(recording);
  tracker.location = monitors::LumbarSpine;
  tracker.Estimate();
  const arma::mat orientation = tracker.orientation;
  hdf::WriteH5DataSet(detailsFile,
                      "/Algorithms/OrientationTrack/Locations/" + monitors::GetLocationString(monitors::LumbarSpine) +
                          "/orientationSmoothed",
                      orientation);
}

}  // namespace qumo

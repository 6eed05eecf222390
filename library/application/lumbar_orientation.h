// The lumbar sensor's smoothed orientation, which the walk and general tests
// write to the details file for reviewing the trial.
#pragma once

#include <memory>

namespace H5 {
class H5File;
}

namespace qumo {

namespace monitors {
class MonitorSet;
}

// Tracks the Lumbar Spine sensor's orientation over the recording's segment
// and writes it (N x 4 quaternions, scalar first) to
// "/Algorithms/OrientationTrack/Locations/Lumbar Spine/orientationSmoothed".
// The tracker's failures (a missing lumbar sensor, a rate other than 128 Hz)
// are thrown.
void WriteLumbarOrientation(monitors::MonitorSet& recording, std::shared_ptr<H5::H5File> detailsFile);

}  // namespace qumo

// An analyser for stage tests on hand-made strides: still feet recorded at
// 128 Hz, output and details files (unless asked otherwise), an upsampled
// rate of 640 Hz and the strides given; the test fills in what else its
// stage reads.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "gait/gait_track.h"
#include "support/gait_recording.h"

namespace qumo::testing {

struct HandMadeStrides {
  std::unique_ptr<GaitRun> run;
  std::unique_ptr<gt::GaitTrack> track;

  explicit HandMadeStrides(std::vector<gt::Stride> strides = {}, bool files = true) {
    run = OpenGaitRun(StillFeetRecording(640), files);
    track = std::make_unique<gt::GaitTrack>(*run->monitorSet);
    track->sampleRate = 640.0;
    track->strides = std::move(strides);
  }

  gt::Step& At(std::size_t stride, std::size_t foot) { return track->strides.at(stride).at(foot); }
};

}  // namespace qumo::testing

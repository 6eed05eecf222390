// An analyser for stage tests on hand-made strides: still feet recorded at
// 128 Hz, output and details files (unless asked otherwise), an upsampled
// rate of 640 Hz and the strides given; the test fills in what else its
// stage reads. Also the read-back of the validation stages' statistics.
#pragma once

#include <H5Cpp.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gait/gait_track.h"
#include "support/gait_recording.h"
#include "support/hdf_read_back.h"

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

// What a validation stage wrote for one criterion: the object below its
// group (for example "/Criterion15") and its four attributes.
struct CriterionCounts {
  const char* criterion;
  double left, right, either;
  const char* description;
};

inline void ExpectCriterionCounts(const H5::H5File& details, const std::string& group,
                                  const std::vector<CriterionCounts>& written) {
  for (const CriterionCounts& c : written) {
    SCOPED_TRACE(c.criterion);
    EXPECT_EQ(AttributeDouble(details, group + c.criterion, "nNotMeetLeft"), c.left);
    EXPECT_EQ(AttributeDouble(details, group + c.criterion, "nNotMeetRight"), c.right);
    EXPECT_EQ(AttributeDouble(details, group + c.criterion, "nNotMeetEither"), c.either);
    EXPECT_EQ(AttributeString(details, group + c.criterion, "description"), c.description);
  }
}

}  // namespace qumo::testing

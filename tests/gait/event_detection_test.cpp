// Toe-off, initial contact and mid-swing on hand-made steps: pitch, forward
// velocity and forward acceleration series of a few samples each.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "gait/gait_track.h"
#include "hand_made_strides.h"
#include "hdf/hdf_attributes.h"
#include "hdf/hdf_file.h"
#include "support/expect_near.h"
#include "support/non_finite.h"
#include "support/thrown_message.h"

namespace qumo::gt {
namespace {

// A step whose transition starts at sample `s` and has one sample per pitch
// value; `forward` and `acceleration` become column 0 of its velocity and
// acceleration (zero when not given).
Step StepWithSignals(int s, const arma::vec& pitch, const arma::vec& forward = {}, const arma::vec& acceleration = {}) {
  Step step;
  step.iTransitionStart = s;
  step.iTransitionEnd = s + static_cast<int>(pitch.n_rows) - 1;
  step.pitch = pitch;
  step.velocity = arma::zeros(pitch.n_rows, 3);
  step.acceleration = arma::zeros(pitch.n_rows, 3);
  if (!forward.is_empty()) step.velocity.col(0) = forward;
  if (!acceleration.is_empty()) step.acceleration.col(0) = acceleration;
  return step;
}

// An analyser with output and details files and the given strides.
struct DetectionFixture : testing::HandMadeStrides {
  using HandMadeStrides::HandMadeStrides;

  void ExpectAssertionFrom(const std::string& origination, const std::function<void()>& stage) {
    const Message message = testing::ThrownMessage(stage);
    EXPECT_EQ(message.code, INVALID_OBJECT);
    EXPECT_EQ(message.specificMessage, "Assertion check failed.");
    EXPECT_EQ(message.origination, origination);
    EXPECT_EQ(hdf::ReadH5Attribute(run->details, "/Messages/INVALID_OBJECT/count"), 1.0);
    EXPECT_EQ(hdf::ReadH5Attribute(run->output, "/Messages/INVALID_OBJECT/count"), 1.0);
  }
};

void ExpectNoStridesRefused(void (GaitTrack::*stage)(), const std::string& origination) {
  DetectionFixture x;
  const Message message = testing::ThrownMessage([&] { ((*x.track).*stage)(); });
  EXPECT_EQ(message.code, INSUFFICIENT_STEPS_DETECTED);
  EXPECT_EQ(message.origination, origination);
  EXPECT_EQ(message.specificMessage, "No steps were detected that can be used to complete this processing step.");
  EXPECT_FALSE(hdf::H5LinkExists(x.run->details, "/Messages"));
  EXPECT_FALSE(hdf::H5LinkExists(x.run->output, "/Messages"));
}

TEST(GaitEvents, RefuseNoStridesWithoutWritingIt) {
  ExpectNoStridesRefused(&GaitTrack::DetectToeOff, "qumo::gt::GaitTrack::DetectToeOff()");
  ExpectNoStridesRefused(&GaitTrack::DetectInitialContact, "qumo::gt::GaitTrack::DetectInitialContact()");
  ExpectNoStridesRefused(&GaitTrack::DetectMidswing, "qumo::gt::GaitTrack::DetectMidswing()");
}

// ---- Toe-off ----

// The pitch of a first left step: largest 0.6 at 5, smallest before it -0.2,
// so the toe-off is the first value of at least 0.2, at 4.
const arma::vec kFirstLeftPitch = {0.0, -0.1, -0.2, 0.1, 0.4, 0.6, 0.3, 0.0};
// A right step starting two samples later; its window starts after the left
// toe-off (relative 3), so the high values before it do not count.
const arma::vec kFirstRightPitch = {0.5, 0.5, 0.5, 0.0, -0.3, 0.35, 0.9, 0.2, 0.0};

Stride FirstStride() { return {StepWithSignals(100, kFirstLeftPitch), StepWithSignals(102, kFirstRightPitch)}; }

struct ToeOff {
  int iToeOff;
  double pitchToeOff;
  int iPitchMax;
  double pitchMax;
};

struct ToeOffCase {
  const char* name;
  std::vector<Stride> strides;
  std::vector<int> kept;  // iTransitionStart of the left steps kept
  // Expected events of the kept strides' steps, in order, left then right.
  std::vector<ToeOff> events;
};

TEST(DetectToeOff, PlacesToeOffsAndDropsStridesWhoseToeOffsCannotBeOrdered) {
  const double lowest = std::numeric_limits<double>::lowest();
  const arma::vec nan(4, arma::fill::value(testing::kNaN));
  const std::vector<ToeOffCase> cases = {
      {"first stride", {FirstStride()}, {100}, {{104, 0.4, 105, 0.6}, {107, 0.35, 108, 0.9}}},
      // Each window starts after the other foot's previous toe-off (107,
      // then 109).
      {"following stride",
       {FirstStride(),
        {StepWithSignals(104, {0.8, 0.8, 0.8, 0.8, 0.0, 0.3, 0.5, 0.1}),
         StepWithSignals(108, {0.9, 0.9, -0.2, 0.0, 0.6, 0.1})}},
       {100, 104},
       {{104, 0.4, 105, 0.6}, {107, 0.35, 108, 0.9}, {109, 0.3, 110, 0.5}, {112, 0.6, 112, 0.6}}},
      // The right step ends (sample 99) before the left toe-off + 1 (105):
      // the stride goes, its right step keeps the toe-off 95 it had, and the
      // next left window starts after it.
      {"right step ending before the left toe-off",
       {{StepWithSignals(100, kFirstLeftPitch),
         [] {
           Step right = StepWithSignals(90, arma::vec(10, arma::fill::zeros));
           right.iToeOff = 95;
           return right;
         }()},
        {StepWithSignals(94, {0.9, 0.9, 0.1, 0.2, 0.6, 0.0}), StepWithSignals(100, {0.0, 0.2, 0.8, 0.1})}},
       {94},
       {{98, 0.6, 98, 0.6}, {102, 0.8, 102, 0.8}}},
      // The next left step ends (sample 104) before the right toe-off + 1.
      {"left step ending before the right toe-off",
       {FirstStride(), {StepWithSignals(100, {0.0, 0.1, 0.2, 0.3, 0.4}), StepWithSignals(110, {0.0, 1.0})}},
       {100},
       {{104, 0.4, 105, 0.6}, {107, 0.35, 108, 0.9}}},
      // A pitch without a crossing leaves the toe-off at the transition
      // start: equal to the left toe-off, the stride goes; one sample later,
      // it stays.
      {"equal toe-offs", {{StepWithSignals(100, kFirstLeftPitch), StepWithSignals(104, nan)}}, {}, {}},
      {"right toe-off one sample later",
       {{StepWithSignals(100, kFirstLeftPitch), StepWithSignals(105, nan)}},
       {100},
       {{104, 0.4, 105, 0.6}, {105, lowest, 105, testing::kNaN}}},
      {"empty pitch", {{StepWithSignals(100, kFirstLeftPitch), StepWithSignals(110, arma::vec())}}, {}, {}},
  };
  for (const ToeOffCase& c : cases) {
    SCOPED_TRACE(c.name);
    DetectionFixture x(c.strides);
    ASSERT_NO_THROW(x.track->DetectToeOff());
    ASSERT_EQ(x.track->strides.size(), c.kept.size());
    for (std::size_t i = 0; i < c.kept.size(); ++i) {
      EXPECT_EQ(x.At(i, 0).iTransitionStart, c.kept[i]);
      for (int f = 0; f < 2; ++f) {
        SCOPED_TRACE("stride " + std::to_string(i) + " foot " + std::to_string(f));
        const ToeOff& expected = c.events.at(2 * i + f);
        const Step& step = x.At(i, f);
        EXPECT_EQ(step.iToeOff, expected.iToeOff);
        testing::ExpectNear(step.pitchToeOff, expected.pitchToeOff, 0.0);
        EXPECT_EQ(step.iPitchMax, expected.iPitchMax);
        testing::ExpectNear(step.pitchMax, expected.pitchMax, 0.0);
      }
    }
  }
}

// ---- Initial contact ----

// A landing of 21 samples: forward speed peaking at 8, the deceleration
// peaking at 11 and fading below 1 m/s2 at 16, so the contact window is
// [toe-off, 16]; the smallest pitch there is -0.4, first at 14. Lower
// values after the window (18) do not count.
const arma::vec kForwardSignal = {0.0, 0.2, 0.5, 1.0, 1.5, 2.0, 2.5,  3.0, 3.5,  3.0, 2.4,
                                  1.8, 1.2, 0.8, 0.5, 0.3, 0.2, 0.15, 0.1, 0.05, 0.0};
const arma::vec kAcceleration = {0.0,  1.0,  1.0,  1.0,  1.0,  1.0,  1.0,  1.0,  1.0,  -5.0, -6.0,
                                 -6.5, -5.0, -3.0, -2.0, -1.5, -0.8, -0.5, -0.3, -0.2, 0.0};
const arma::vec kLandingPitch = {0.0,  0.1,   0.3,   0.5,  0.6,  0.4,  0.2,   0.0,  -0.1, -0.2, -0.25,
                                 -0.3, -0.35, -0.38, -0.4, -0.4, -0.3, -0.45, -0.5, -0.2, 0.0};

Step Landing(int s) {
  Step step = StepWithSignals(s, kLandingPitch, kForwardSignal, kAcceleration);
  step.iToeOff = s + 2;
  return step;
}

// Two strides of landings far apart, so that every window runs to the
// step's last sample.
std::vector<Stride> Landings() { return {{Landing(1000), Landing(1100)}, {Landing(1200), Landing(1300)}}; }

// Moves a step's transition (its arrays stay) and its toe-off.
void Shift(Step& step, int s, int toeOff) {
  step.iTransitionEnd += s - step.iTransitionStart;
  step.iTransitionStart = s;
  step.iToeOff = toeOff;
}

TEST(DetectInitialContact, TakesTheSmallestPitchUntilTheLandingEnds) {
  struct Case {
    const char* name;
    std::function<void(DetectionFixture&)> change;
    int stride;
    int foot;
    int contact;  // relative to the step's transition start
  };
  const std::vector<Case> cases = {
      {"landing", [](DetectionFixture&) {}, 0, 0, 14},
      {"last stride's right step", [](DetectionFixture&) {}, 1, 1, 14},
      {"velocity rising again at the deceleration peak", [](DetectionFixture& x) { x.At(0, 0).velocity(12, 0) = 2.0; },
       0, 0, 11},
      {"velocity at 0.1 m/s at the deceleration peak",
       [](DetectionFixture& x) {
         x.At(0, 0).velocity(11, 0) = 0.1;
         x.At(0, 0).velocity(12, 0) = 0.05;
       },
       0, 0, 11},
      {"deceleration fading at 13", [](DetectionFixture& x) { x.At(0, 0).acceleration(13, 0) = -0.99; }, 0, 0, 13},
      {"deceleration of exactly 1 m/s2 goes on", [](DetectionFixture& x) { x.At(0, 0).acceleration(13, 0) = -1.0; }, 0,
       0, 14},
      // e = 12, and nothing stops the scan before it.
      {"left window ending at the right toe-off", [](DetectionFixture& x) { Shift(x.At(0, 1), 1005, 1012); }, 0, 0, 12},
      {"right window ending at the next left toe-off", [](DetectionFixture& x) { Shift(x.At(1, 0), 1105, 1112); }, 0, 1,
       12},
      {"right toe-off before the left step", [](DetectionFixture& x) { Shift(x.At(0, 1), 990, 995); }, 0, 0, 14},
      // The deceleration peaks at the last sample: no scan, the window runs
      // to the end.
      {"deceleration peak at the last sample", [](DetectionFixture& x) { x.At(1, 1).acceleration(20, 0) = -10.0; }, 1,
       1, 18},
      {"toe-off at the velocity peak", [](DetectionFixture& x) { x.At(0, 0).iToeOff = 1008; }, 0, 0, 14},
      // A transition of one sample: nothing to scan, the contact is there.
      {"one sample",
       [](DetectionFixture& x) {
         x.At(0, 0) = StepWithSignals(1000, {0.3}, {0.0}, {0.0});
         x.At(0, 0).iToeOff = 1000;
       },
       0, 0, 0},
      {"two samples",
       [](DetectionFixture& x) {
         x.At(0, 0) = StepWithSignals(1000, {0.3, 0.2}, {0.5, 0.4}, {-2.0, -2.0});
         x.At(0, 0).iToeOff = 1000;
       },
       0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DetectionFixture x(Landings());
    for (Stride& stride : x.track->strides) {
      for (Step& step : stride) step.iInitialContact = -7;
    }
    c.change(x);
    ASSERT_NO_THROW(x.track->DetectInitialContact());
    const Step& step = x.At(c.stride, c.foot);
    EXPECT_EQ(step.iInitialContact - step.iTransitionStart, c.contact);
    testing::ExpectNear(step.pitchInitialContact, step.pitch(c.contact), 0.0);
    EXPECT_EQ(x.track->strides.size(), 2u);
  }
}

TEST(DetectInitialContact, RefusesInconsistentSteps) {
  const std::vector<std::pair<const char*, std::function<void(DetectionFixture&)>>> cases = {
      {"toe-off before the transition", [](DetectionFixture& x) { x.At(1, 0).iToeOff = 1199; }},
      {"toe-off after the transition", [](DetectionFixture& x) { x.At(1, 0).iToeOff = 1221; }},
      {"velocity shorter than the transition", [](DetectionFixture& x) { x.At(1, 0).velocity.shed_row(20); }},
      {"acceleration shorter than the transition", [](DetectionFixture& x) { x.At(1, 0).acceleration.shed_row(0); }},
      {"no acceleration", [](DetectionFixture& x) { x.At(1, 0).acceleration.reset(); }},
      // The right toe-off bounds the left window before the left toe-off.
      {"window ending before the toe-off", [](DetectionFixture& x) { Shift(x.At(1, 1), 1200, 1201); }},
      // No pitch below the start value: the contact stays where it was.
      {"pitch of NaN", [](DetectionFixture& x) { x.At(1, 0).pitch.fill(testing::kNaN); }},
  };
  for (const auto& [name, change] : cases) {
    SCOPED_TRACE(name);
    DetectionFixture x(Landings());
    change(x);
    x.ExpectAssertionFrom("qumo::gt::GaitTrack::DetectInitialContact()", [&] { x.track->DetectInitialContact(); });
    // The steps before keep their contacts.
    EXPECT_EQ(x.At(0, 1).iInitialContact, 1114);
  }
}

// ---- Mid-swing ----

TEST(DetectMidswing, TakesTheFirstLargestForwardVelocityBetweenToeOffAndContact) {
  struct Case {
    const char* name;
    arma::vec forward;
    int toeOff;   // relative to the transition start
    int contact;  // relative to the transition start
    int midswing;
  };
  const std::vector<Case> cases = {
      {"peak inside", {0.0, 1.0, 3.0, 2.0, 5.0, 4.0, 0.0}, 1, 5, 4},
      {"largest at toe-off", {0.0, 9.0, 3.0, 2.0, 5.0, 0.0}, 1, 4, 1},
      {"toe-off at the contact", {0.0, 1.0, 3.0, 2.0}, 2, 2, 2},
      {"two equal maxima", {0.0, 1.0, 5.0, 2.0, 5.0, 0.0}, 1, 5, 2},
      {"faster after the contact", {0.0, 1.0, 3.0, 2.0, 1.0, 9.0}, 0, 4, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const arma::vec pitch = arma::regspace(0.0, c.forward.n_rows - 1.0) / 10.0;
    Stride stride = {StepWithSignals(500, pitch, c.forward), StepWithSignals(520, pitch, c.forward)};
    for (Step& step : stride) {
      step.iToeOff = step.iTransitionStart + c.toeOff;
      step.iInitialContact = step.iTransitionStart + c.contact;
    }
    DetectionFixture x({stride, stride});
    x.track->DetectMidswing();
    for (const Stride& done : x.track->strides) {
      for (const Step& step : done) {
        EXPECT_EQ(step.iMidswing, step.iTransitionStart + c.midswing);
        EXPECT_EQ(step.pitchMidswing, pitch(c.midswing));
      }
    }
  }
}

TEST(DetectMidswing, RefusesEventsOutOfOrderOrOutsideTheStep) {
  struct Case {
    const char* name;
    int toeOff;
    int contact;
  };
  const std::vector<Case> cases = {
      {"toe-off after the contact", 3, 2},
      {"contact beyond the step", 1, 6},
      {"toe-off before the transition", -1, 2},
      {"contact before the transition", 1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const arma::vec forward = {0.0, 1.0, 3.0, 2.0, 5.0, 0.0};
    Stride good = {StepWithSignals(500, forward, forward), StepWithSignals(520, forward, forward)};
    for (Step& step : good) {
      step.iToeOff = step.iTransitionStart + 1;
      step.iInitialContact = step.iTransitionStart + 5;
    }
    Stride bad = good;
    bad[1].iToeOff = bad[1].iTransitionStart + c.toeOff;
    bad[1].iInitialContact = bad[1].iTransitionStart + c.contact;
    DetectionFixture x({good, bad});
    x.ExpectAssertionFrom("qumo::gt::GaitTrack::DetectMidswing()", [&] { x.track->DetectMidswing(); });
    EXPECT_EQ(x.At(1, 0).iMidswing, 504);  // the steps before keep their mid-swing
  }
}

}  // namespace
}  // namespace qumo::gt

// A walk simulated once for all tests of a suite, with its sensors looked up
// by site.
#pragma once

#include <gtest/gtest.h>

#include <armadillo>
#include <cmath>
#include <stdexcept>

#include "support/motion_simulator_scenarios.h"

namespace qumo::testing {

template <WalkingSettings (*MakeSettings)()>
class SimulatedWalkTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    scenario_ = new Scenario(WalkingScenario(MakeSettings()));
    recording_ = new SimulatedRecording(Simulate(*scenario_, {}));
  }
  static void TearDownTestSuite() {
    delete recording_;
    delete scenario_;
  }
  static const SimulatedSensor& Sensor(SensorSite site) {
    for (const auto& s : recording_->sensors) {
      if (s.site == site) {
        return s;
      }
    }
    throw std::logic_error("no such sensor");
  }
  // The 128 Hz sample nearest to a time (s).
  static arma::uword Sample(double t) { return static_cast<arma::uword>(std::llround(t * 128.0)); }

  inline static Scenario* scenario_ = nullptr;
  inline static SimulatedRecording* recording_ = nullptr;
};

}  // namespace qumo::testing

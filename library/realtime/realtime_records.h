// The plain value records that the streaming analysers exchange with their
// callers: one Sample per sensor goes into every ProcessSample call, and a
// Feedback (metrics, warnings, errors, status) comes out of every
// GetFeedback call. They cross the Java boundary unchanged, so they stay
// simple aggregates with value semantics: copies are deep, a moved-from
// record keeps empty texts and vectors.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace qumo::realtime {

// Identifies every real-time metric: 0 to 21 belong to the gait engine, 22 to
// 26 to the head-movement engine.
enum rtMetricCode : std::int32_t {
  AVERAGE_1S_GYRO = 0,
  LATERAL_STABILITY_LEFT = 1,
  LATERAL_STABILITY_RIGHT = 2,
  FOOT_CLEARANCE_LEFT = 3,
  FOOT_CLEARANCE_RIGHT = 4,
  ARM_SWING_LEFT = 5,
  ARM_SWING_RIGHT = 6,
  PITCH_INITIAL_CONTACT_LEFT = 7,
  PITCH_INITIAL_CONTACT_RIGHT = 8,
  PITCH_TERMINAL_CONTACT_LEFT = 9,
  PITCH_TERMINAL_CONTACT_RIGHT = 10,
  DOUBLE_SUPPORT_LEFT = 11,
  DOUBLE_SUPPORT_RIGHT = 12,
  STEP_TIME_ASYMMETRY_LEFT = 13,
  STEP_TIME_ASYMMETRY_RIGHT = 14,
  STEP_DURATION_LEFT = 15,
  STEP_DURATION_RIGHT = 16,
  STRIDE_LENGTH_LEFT = 17,
  STRIDE_LENGTH_RIGHT = 18,
  TRUNK_ROM_LEFT = 19,
  TRUNK_ROM_RIGHT = 20,
  TURN = 21,
  HEAD_ROM = 22,
  HEAD_VELOCITY = 23,
  TRUNK_ROM = 24,
  TRUNK_VELOCITY = 25,
  CORONAL_RMS_SWAY = 26
};

// The display text of a code ("Average 1s Gyro", ...) for log lines and Java
// callers; "Unknown" for any value outside 0 to 26.
std::string RTMetricCodeToStr(rtMetricCode code);

// One sample of one sensor. There is no time stamp: an analyser counts its
// ProcessSample calls at the rate given to InitializeState.
struct Sample {
  std::int32_t monitorId = 0;             // routes the sample to the slot given this id
  std::array<double, 3> accelerometer{};  // m/s2, sensor frame
  std::array<double, 3> gyroscope{};      // rad/s, sensor frame
  std::array<double, 3> magnetometer{};   // buffered, never read by the analysers
  std::array<double, 4> orientation{};    // sensor to earth, scalar first (w, x, y, z)
};

// The 13 doubles of a sample that the analysers buffer, channel k being
// double k: accelerometer x, y, z, gyroscope x, y, z, magnetometer x, y, z,
// orientation w, x, y, z.
constexpr int kSampleChannels = 13;
double SampleChannel(const Sample& sample, int channel);

// One metric and the entries produced for it since the last drain. The three
// entry vectors are parallel: appended and drained together.
struct Metric {
  Metric() = default;
  Metric(const Metric&) = default;
  Metric& operator=(const Metric&) = default;
  // Moves leave the source with empty texts and vectors; its id stays.
  Metric(Metric&& other) noexcept;
  Metric& operator=(Metric&& other) noexcept;
  ~Metric() = default;

  // Appends one entry to the three parallel vectors.
  void Append(double time, double value, std::int32_t validity);
  // Empties the three entry vectors; id, name and units stay.
  void Drain();

  rtMetricCode id = AVERAGE_1S_GYRO;
  std::string name;
  std::string units;
  std::vector<double> times;
  std::vector<double> values;
  std::vector<std::int32_t> validityFlag;
};

// A message for the user: a short word and the instruction or explanation.
struct UserInfo {
  std::string name;
  std::string description;
};

// Everything an analyser has to tell its caller. Status is replaced, never
// drained.
struct Feedback {
  std::vector<Metric> Metrics;
  std::vector<UserInfo> Warnings;
  std::vector<UserInfo> Errors;
  UserInfo Status;
};

}  // namespace qumo::realtime

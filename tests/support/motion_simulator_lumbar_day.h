// A light daily-life generator for one sensor on the lower back: walking
// bouts, turns inside them and non-walking postures, computed analytically
// per sample (no oversampling, no quaternion chain) so that a whole day stays
// cheap. While walking, the sensor rides an inverted pendulum of length
// `sensorHeight` about each stance foot from -theta to theta, with
// sin(theta) = step length / (2 L); the pendulum's angle rate dips 20 % at
// mid-stance, the pelvis yaws +-5 degrees and rolls +-3 degrees with the
// stance foot, each bout starts and ends with 1 s raised-cosine ramps of the
// step length, and the position is smoothed by a 15 ms Gaussian so that heel
// strikes are finite transients. The truth lists the bouts, the initial
// contacts, each step's vertical excursion, the stride lengths, the turns and
// the non-walking intervals.
//
// Mounting: the recording model's lumbar site, x down (toward the feet),
// y to the right, z backward; or that mounting turned 180 degrees about z (x
// up), to see a misoriented sensor refused.
#pragma once

#include <armadillo>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "support/motion_simulator_scenarios.h"
#include "support/recording_writer.h"

namespace qumo::testing {

struct LumbarBout {
  double start = 0.0;        // s, the first initial contact
  int steps = 20;            // steps; the bout has steps + 1 initial contacts
  double stepTime = 0.55;    // s, mean
  double stepLength = 0.65;  // m, mean
};

// A turn while walking: the heading rate follows a raised cosine over
// `duration` seconds centred on `centre`, turning through `angle` degrees
// (counter-clockwise seen from above positive).
struct LumbarTurnPhase {
  double centre = 0.0;
  double angle = 90.0;
  double duration = 2.0;
};

enum class LumbarPosture {
  Standing,
  Sitting,  // trunk 20 degrees back
  Lying,    // on the back
  Bending,  // trunk pitched +-30 degrees at 0.4 Hz
};

struct LumbarPostureInterval {
  double start = 0.0;  // s
  double end = 0.0;    // s
  LumbarPosture posture = LumbarPosture::Standing;
};

struct LumbarDaySettings {
  double duration = 60.0;           // s
  double sampleRate = 128.0;        // Hz; a fractional rate gives signals but no recording
  double sensorHeight = 1.0;        // m, the pendulum length
  double stepVariation = 0.03;      // coefficient of variation of step time and length
  std::uint64_t seed = 1;           // step variation and noise
  double accelerometerNoise = 0.0;  // m/s2, standard deviation per axis
  double gyroscopeNoise = 0.0;      // rad/s
  bool upsideDown = false;
  std::string timeZone = "America/Los_Angeles";
  std::uint64_t startTime = kWriterStartTime;  // microseconds since 1970-01-01 UTC
  // Standing wherever nothing else is scheduled. Bouts and postures must not
  // overlap; turns lie inside bouts.
  std::vector<LumbarBout> bouts;
  std::vector<LumbarTurnPhase> turns;
  std::vector<LumbarPostureInterval> postures;
};

struct LumbarStepTruth {
  double initialContact = 0.0;     // s, the step's first contact
  double nextContact = 0.0;        // s, its last
  double verticalExcursion = 0.0;  // m, highest minus lowest sensor height of the step
  double length = 0.0;             // m, the sensor's forward travel over the step
};

struct LumbarBoutTruth {
  double start = 0.0;  // s, first initial contact
  double end = 0.0;    // s, last initial contact
  std::vector<double> initialContacts;
  std::vector<LumbarStepTruth> steps;
  // m, the sensor's travel over each pair of consecutive steps.
  std::vector<double> strideLengths;
};

struct LumbarDayTruth {
  std::vector<LumbarBoutTruth> bouts;
  std::vector<LumbarTurnPhase> turns;
  std::vector<LumbarPostureInterval> postures;
};

struct LumbarDay {
  double sampleRate = 128.0;
  arma::mat accelerometer;  // N x 3, m/s2, sensor frame
  arma::mat gyroscope;      // N x 3, rad/s
  LumbarDayTruth truth;
};

// Throws std::invalid_argument for a rate or duration that is not positive,
// a bout without steps, or a turn of no duration.
LumbarDay SimulateLumbarDay(const LumbarDaySettings& settings);

// The day's signals piece by piece, for days too long to hold: every step is
// drawn at construction, then each piece's samples take their noise in
// sample order, so the pieces joined are SimulateLumbarDay's signals bit for
// bit. Throws as SimulateLumbarDay does.
class LumbarDaySampler {
 public:
  explicit LumbarDaySampler(const LumbarDaySettings& settings);
  arma::uword Samples() const { return samples_; }
  const LumbarDayTruth& Truth() const { return truth_; }
  // The next `count` samples, fewer at the day's end (N x 3 each).
  void Next(arma::uword count, arma::mat& accelerometer, arma::mat& gyroscope);

 private:
  LumbarDaySettings settings_;
  arma::uword samples_;
  arma::uword next_ = 0;
  LumbarDayTruth truth_;
  std::vector<std::vector<double>> steps_;   // each bout's step times
  std::vector<std::vector<double>> thetas_;  // and pendulum angles
  std::mt19937_64 rng_;
  std::normal_distribution<double> noise_{0.0, 1.0};
};

// Writes the file WriteRecording(path, LumbarDayRecording(SimulateLumbarDay(
// settings), settings)) writes, simulated `pieceSeconds` at a time.
void WriteLumbarDay(const std::string& path, const LumbarDaySettings& settings, double pieceSeconds = 3600.0);

// The day as a recording with one lumbar unit, in the settings' time zone
// and from their start time. Throws std::invalid_argument for a rate that is
// not a whole number of hertz (the recording formats store whole numbers).
Recording LumbarDayRecording(const LumbarDay& day, const LumbarDaySettings& settings);

// The day as a simulated recording (one lumbar sensor, the magnetometer a
// constant field, no orientation), as the analyser contract battery opens it;
// it is written in the recording writer's default time zone.
SimulatedRecording LumbarDaySimulation(const LumbarDay& day, const LumbarDaySettings& settings);

// Three bouts of 11 to 33 s (the longer two with a 90 and a 180 degree turn)
// between standing, sitting, lying and bending, about 3 minutes; step time
// and length drawn from `seed`.
LumbarDaySettings ThreeBoutDay(std::uint64_t seed, bool noisy, double sampleRate = 128.0);

// Only lying, on the back, for `duration` seconds.
LumbarDaySettings LyingDay(double duration, double sampleRate = 128.0);

// A long day: `bouts` bouts spread evenly over `hours`, each of `boutSteps`
// steps, sitting between every other pair.
LumbarDaySettings LongLumbarDay(double hours, int bouts, int boutSteps, double sampleRate = 128.0);

// A lower-back day of `hours` drawn from `seed`, with sensor noise: the first
// two thirds awake (walking bouts of 10 s to 10 min with a turn about every
// half minute of walking, standing between them, sitting for a quarter to
// three quarters of an hour after every fourth bout, a little bending), the
// rest lying still, asleep or with the sensor put down.
LumbarDaySettings LowerBackDay(double hours, std::uint64_t seed, double sampleRate = 128.0);

}  // namespace qumo::testing

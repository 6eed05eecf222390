// The steps of the older transition detector (FindTransitionsLegacy), each a
// function of its inputs so that its rules can be checked one by one: the
// detrending of the lumbar vertical acceleration, the thresholded velocity,
// the velocity segments, the transition search with its merges and bound
// refinement, and the false-start search. Sample indices count from the
// first sample of the analysed segment; `sampleRate` is in Hz.
#pragma once

#include <armadillo>
#include <cstdint>
#include <string>
#include <vector>

namespace qumo {

// Tuning of the legacy detector, read from the analyser's configuration file
// (keys are the field names; an absent key keeps its default, a present value
// is read as strtod reads it, so a word is 0).
struct LegacyTransitionSettings {
  double falseStartWindowDuration = 4.0;          // s before a rise searched for false starts
  double falseStartMinimumDisplacement = 0.02;    // m, smallest fall and smallest rise of a false start
  double maximumSegmentVelocityThreshold = 0.15;  // m/s, a segment's peak must exceed it
  double minimumTransitionDuration = 0.1;         // s, largest gap of two merged segments
  double quietVelocityThreshold = 0.1;            // m/s, quieter velocities are zeroed
  double quietAccelerationThreshold = 0.0;        // m/s2, quieter accelerations are zeroed (0: none)
  double minimumStandDisplacement = 0.24;         // m, a rise must exceed it
  double minimumSitDisplacement = -0.2;           // m, a descent must go below it
  double quietWindowDuration = 8.0;               // s, moving-mean width without a quiet segment
  double filterCutoff = 4.0;                      // Hz, low-pass of the vertical acceleration
  double filterDuration = 2.0;                    // s, length of that filter

  // The settings of the file at `path`; an empty path gives the defaults.
  static LegacyTransitionSettings Read(const std::string& path);
  // Throws INVALID_ARGUMENT naming the first setting that is not a finite
  // number, or not positive where it must be (the window durations and the
  // filter's cut-off and length).
  void Validate() const;
};

// The settings in seconds that the search counts in samples, converted once
// per run where the rate is known. Not rounded: the gap between two segments
// and the distance searched back, both in samples, are compared with them. A
// false-start window beyond 2^62 samples either way, which a sample index
// could not be moved by, is refused by name (INVALID_ARGUMENT); a rate that
// is not finite and above 0 gives 0 for both.
struct LegacyTransitionSamples {
  double mergeGap = 0.0;          // minimumTransitionDuration
  double falseStartWindow = 0.0;  // falseStartWindowDuration

  static LegacyTransitionSamples Of(const LegacyTransitionSettings& settings, double sampleRate);
};

namespace transitions::legacy {

// The vertical acceleration less its drift. Without quiet segments: less a
// centred moving mean of `quietWindowDuration` seconds, then less the mean of
// the result. With them: each movement gap before, between and after the
// quiet segments less a centred moving mean of +-4 s kept inside the gap and
// then less its own mean (a gap of one sample, an empty gap and a tail of
// one sample are left alone), then each quiet segment less its own mean.
// `quietStart` and `quietStop` are equal-length, time-ordered, inclusive
// bounds inside the signal. `lastGapBias` receives the moving mean of the
// last gap treated (empty when none was).
arma::vec Detrend(const arma::vec& aVertical, const arma::uvec& quietStart, const arma::uvec& quietStop,
                  double sampleRate, double quietWindowDuration, arma::vec& lastGapBias);

// The velocity with its quiet lead (up to and including the first sample
// above `threshold` in magnitude), its quiet trail (from the last such sample
// on) and every sample below `threshold` in magnitude set to 0.
arma::vec ThresholdVelocity(const arma::vec& v, double threshold);

// Velocity segments: start and end sample (inclusive) and the peak velocity.
struct VelocitySegments {
  std::vector<std::uint32_t> start;
  std::vector<std::uint32_t> end;
  std::vector<double> peak;  // m/s, the largest value of a positive segment, the smallest of a negative one
  std::size_t Size() const { return start.size(); }
  void Erase(std::size_t index);
};

// The runs of the thresholded velocity `u`, split at sign changes, at returns
// to 0 and at every strict local minimum of |u|; a run still open at the
// second-last sample is dropped. Fewer than three samples give none.
VelocitySegments FindVelocitySegments(const arma::vec& u);

// Sum of v / sampleRate over start .. end - 1 (m); 0 when start >= end.
double SegmentDisplacement(const arma::vec& v, std::uint32_t start, std::uint32_t end, double sampleRate);

// One transition found: displacement (m, before refinement), start and
// duration (s) after refinement, largest trunk lean (rad, 0 without lean).
struct LegacyTransition {
  double displacement = 0.0;
  double startTime = 0.0;
  double duration = 0.0;
  double leanAngle = 0.0;
};

// The transition search over `segments` (merged in place): segments whose
// peak exceeds the velocity threshold, merged with a same-signed neighbour
// across a gap shorter than `samples.mergeGap` when they alone do not
// displace enough, are transitions when they rise above the stand or sink
// below the sit displacement (never at a displacement of 0); their bounds are
// refined on the low-passed acceleration `aLp`, and the same-signed segments
// that follow a transition directly are skipped. `trunkOrientation` (N x 4,
// scalar first) gives the lean of each transition, or is empty.
std::vector<LegacyTransition> SearchTransitions(const LegacyTransitionSettings& settings,
                                                const LegacyTransitionSamples& samples, VelocitySegments& segments,
                                                const arma::vec& v, const arma::vec& aLp,
                                                const arma::mat& trunkOrientation, double sampleRate);

// The false starts before the rise `index` of the time-ordered `transitions`:
// searched backwards over `v` from the rise's start, within
// `samples.falseStartWindow` and not before the end of the previous
// transition, a fall and then a rise of at least `falseStartMinimumDisplacement`
// each make one; the rise then starts at the false start's sample. Afterwards
// its start moves forward to the first sample whose `aLp` exceeds 0.4 m/s2.
// Returns the count; the transition's start and duration are updated.
std::uint64_t SearchFalseStarts(const LegacyTransitionSettings& settings, const LegacyTransitionSamples& samples,
                                std::vector<LegacyTransition>& transitions, std::size_t index, const arma::vec& v,
                                const arma::vec& aLp, double sampleRate);

}  // namespace transitions::legacy
}  // namespace qumo

// Keeps element 2 (a position, m) of a state column of at least three
// elements within [0, 0.6]: a value above or below is set to the limit and
// element 1 (its rate) is damped by 0.95. Element 0 and a NaN position are
// left unchanged.
void ApplyPositionConstraint(arma::vec& state);

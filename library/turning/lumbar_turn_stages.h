// The stages of the lumbar turn detector (DetectTurns), apart so that each can
// be tested on hand-built signals: the heading-rate low-pass, the gyroscope
// de-biasing, the candidate search with its merging, and the acceleration
// measures.
#pragma once

#include <armadillo>
#include <string>
#include <vector>

#include "turning/lumbar_turns.h"

namespace qumo {

class DetailsGroup;

// Start and end samples of the candidate turns, two parallel lists.
struct LumbarTurnSpans {
  std::vector<arma::uword> starts;
  std::vector<arma::uword> ends;
};

// Numerator b and denominator a of the 10th-order heading-rate low-pass, a
// 128 Hz design. Throws INVALID_SAMPLE_RATE for any other `sampleRate`
// (tolerance 0.001 Hz): the table would filter at another cut-off.
void LumbarTurnLowpass(double sampleRate, arma::vec& b, arma::vec& a);

// The gyroscope (N x 3, rad/s) less its mean over about one window around
// its stillest moment (the first smallest moving variance), when that moment
// is still enough; otherwise unchanged. `samples` is LumbarTurnSamples::Of
// the same settings and rate.
arma::mat DebiasAtStillestMoment(const arma::mat& gyroscope, double sampleRate, const LumbarTurnSettings& settings,
                                 const LumbarTurnSamples& samples);
// The bias DebiasAtStillestMoment takes away (1 x 3), read in place; empty
// when no moment is still enough.
arma::rowvec StillestMomentBias(const arma::subview<double>& gyroscope, double sampleRate,
                                const LumbarTurnSettings& settings, const LumbarTurnSamples& samples);

// Candidates on the smoothed heading rate: a turn starts at the first sample
// whose magnitude exceeds the threshold and ends at the next sample at or
// below it. Sample 0 is never examined; a turn still open at the end is
// dropped.
LumbarTurnSpans FindLumbarTurnCandidates(const arma::vec& smoothedRate, double threshold);

// Merges neighbouring candidates whose gap (next start minus previous end) is
// below `mergeGap` seconds and whose smoothed rates at both starts have the
// same sign, into one turn from the first start to the second end.
void MergeLumbarTurnCandidates(LumbarTurnSpans& spans, const arma::vec& smoothedRate, double sampleRate,
                               double mergeGap);

// The acceleration measures of one turn from its mediolateral and vertical
// accelerations (n >= 2 samples each, m/s2) at `sampleRate`: range of the
// mediolateral one and the two dimensionless jerks. A zero velocity energy
// gives NaN, not infinity.
struct TurnAccelerationMeasures {
  double mlTurnRange = 0.0;
  double turnJerk = 0.0;
  double mlTurnJerk = 0.0;
};
// The velocities (integrated from zero, n values, m/s) and jerks (forward
// differences, n - 1 values, m/s3) the measures come from.
struct TurnJerkSignals {
  arma::vec mlVelocity;
  arma::vec apVelocity;
  arma::vec mlJerk;
  arma::vec apJerk;
};
TurnAccelerationMeasures MeasureTurnAcceleration(const arma::vec& mlA, const arma::vec& apA, double sampleRate,
                                                 TurnJerkSignals* signals = nullptr);

// The acceleration stage: the lumbar accelerations in a frame that follows
// the sensor's heading, band-passed with `h`, measured over every span. A
// segment shorter than `h` gives NaN measures with a warning. Writes its
// signals and one group per turn ("Turns/Turn001", ...) into `details`.
std::vector<TurnAccelerationMeasures> CalculateTurnJerk(monitors::MonitorSet& monitorSet, double sampleRate,
                                                        const arma::subview_col<double>& epochDays,
                                                        const LumbarTurnSpans& spans, const arma::vec& h,
                                                        const DetailsGroup& details);

}  // namespace qumo

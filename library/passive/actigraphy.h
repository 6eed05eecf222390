// qumo::Actigraphy: turns the accelerometer of one wrist or lumbar sensor,
// recorded over hours or days of daily life, into activity counts (the count
// method of Brønd, Andersen and Arvidsson 2017): one count per second and
// axis, and their sums per minute and per 5-second epoch, each with its
// seconds from the segment's first sample and its epoch days.
//
// Calling protocol: construct on the MonitorSet, then for each location
// SetLocation (which declares the sensor to the MonitorSet) followed by the
// stages. Minutes and epochs start at the first count whose time reaches the
// boundary, counted from the segment's first sample, not at clock time.
#pragma once

#include <armadillo>

#include "metrics/algorithm.h"
#include "recording/location.h"

namespace qumo {

namespace monitors {
class MonitorSet;
}

struct ActigraphySettings {
  // Accepted sample rates of the analysed sensor (Hz).
  double minimumSampleRate = 30.0;
  double maximumSampleRate = 128.0;
  // Count chain, in g: the count filter's gain, the clip level, the dead band
  // (filtered values below it count nothing) and the quantum of one count.
  double countFilterGain = 0.965;
  double clipLevel = 2.13;
  double deadBand = 0.068;
  double countQuantum = 0.0164;
  // Wear time, in minutes: the zero windows around a burst of at most two
  // non-zero minutes that is then removed, and the half window of the zero
  // runs (a run spanning more than it, 91 minutes or more, is not worn).
  int wearSpikeWindow = 30;
  int wearHalfWindow = 90;
  // Steps on the 30 Hz magnitude: maxima above stepPeakThreshold (g) and
  // above every other sample within stepPeakHalfWindow samples; the next
  // maximum strictly between the two periods (samples); every second
  // maximum within stepSimilarityLimit (g) in height; four stretches between
  // maxima in a row with a variance above stepContinuityVariance (g2).
  double stepPeakThreshold = 1.2;
  int stepPeakHalfWindow = 4;
  arma::uword stepShortestPeriod = 10;
  arma::uword stepLongestPeriod = 30;
  double stepSimilarityLimit = 0.5;
  double stepContinuityVariance = 0.001;
  // Sleep, per minute: counts divided by sleepCountDivisor and capped at
  // sleepCountCap enter the Cole–Kripke window. With at least
  // sleepSearchMinutes minutes, periods start at the last of
  // sleepOnsetMinutes asleep minutes and end at the first of sleepEndMinutes
  // awake ones, and are kept when they last sleepShortestPeriod to
  // sleepLongestPeriod minutes (end minus onset, both included).
  double sleepCountDivisor = 100.0;
  double sleepCountCap = 300.0;
  arma::uword sleepSearchMinutes = 160;
  arma::uword sleepOnsetMinutes = 5;
  arma::uword sleepEndMinutes = 10;
  arma::uword sleepShortestPeriod = 160;
  arma::uword sleepLongestPeriod = 1440;

  // Throws INVALID_ARGUMENT naming the first setting out of range.
  void Validate() const;
};

class Actigraphy : public Algorithm {
 public:
  // Details prefix "/Algorithms/Actigraphy", location Unknown, every series
  // empty; checks no requirement. Throws INVALID_ARGUMENT for invalid
  // settings.
  explicit Actigraphy(monitors::MonitorSet& monitorSet, ActigraphySettings settings = {});

  // Left Wrist, Right Wrist or Lumbar Spine: stores the location, then checks
  // the requirements (the MonitorSet's requirement message when the sensor is
  // missing or its rate lies outside the accepted range; the location is
  // already stored then). Any other location throws NEEDED_SENSOR_MISSING and
  // leaves the stored location unchanged.
  void SetLocation(const monitors::Location& locationNew);

  // The accelerometer of the analysed location, required, start time checked,
  // rate within [minimumSampleRate, maximumSampleRate].
  void CheckRequirements() override;

  // Runs the stages below in order for the analysed location, replaces the
  // metric list with this location's metrics and writes them (every value
  // to the details file, then the output file with the events). Catches
  // nothing: a failed stage leaves the members of earlier stages filled and,
  // before the metrics, the previous metric list in place.
  void Analyze();

  // Stages, called by Analyze in this order.
  // Fills counts (N x 3, columns x, y, z), seconds and epochDays (N) from the
  // analysed location's accelerometer of the current segment. A rate other
  // than 30 Hz is resampled by exactly 30 / fs, fs written as p / q in lowest
  // terms with q <= 1000; a rate with no such fraction throws
  // INVALID_SAMPLE_RATE. With a details file, the 30 Hz signal in g ("Raw"),
  // the band-passed ("Lowpass"), the count-filtered ("Bandpass") and the
  // quantised 10 Hz signal ("ADC") of each axis go under
  // "<prefix>/<location>/", and "counts" and "epochDays" beside them.
  void CalculateCounts();
  // Fills the per-minute (M = floor(t / 60) - 1 rows, t the last value of
  // seconds) and per-5-second (F = floor(t / 5) - 1 rows) members. Less than
  // one minute of counts throws INSUFFICIENT_RECORDING_DURATION and leaves
  // those members as they were.
  void CalculateMinuteCounts();

  // Fills sleepDetected (Cole–Kripke scores of the minute counts below 1,
  // then Webster's rescoring, per axis) and, with at least 160 minutes,
  // sleepIntervals: the periods of the x axis from the fifth of five asleep
  // minutes to the first of ten awake ones, 160 to 1440 minutes long. The
  // periods of y and z go to the details file only. Row counts of the minute
  // series that differ throw INVALID_OBJECT before anything changes.
  void DetectSleep();
  // Fills iSteps: ascending indices into the accelerometer magnitude at
  // 30 Hz (index k lies k / 30 s after the segment's first sample), resampled
  // as the counts are; empty with fewer than three periodic maxima. With a
  // details file, the signals of each test go under
  // "<prefix>/<location>/StepCount".
  void DetectSteps();
  // Cut the three time bases into local calendar days (midnight included
  // to the next midnight excluded) and local clock hours (each day with the
  // zone offset of its first epoch; a day's last hour ends at its last
  // epoch), in the recording's time zone. An unknown zone throws
  // INVALID_ARGUMENT and leaves the members unchanged.
  void FindDayIntervals();
  void FindHourIntervals();
  // Appends 92 metrics per local day and hour to the metric list: count
  // totals per axis and of the rounded vector magnitude, wear and non-wear
  // minutes (y axis), steps, and the minutes at each level of the count
  // cut-point sets (Freedson adult and VM3, Freedson children, Puyau,
  // Mattocks, Evenson, Kim, and Crouter on 5-second epochs). An interval
  // outside its series throws INVALID_OBJECT.
  void CalculateMetrics();
  // Appends the seven sleep metrics, one value per sleep period (onset as
  // local hour of day, sleep time, wake after onset, awakenings, their mean
  // length, counts and efficiency, all from the x axis), and sets the
  // sleep-onset event "ACSLSO_T" when the event map holds it.
  void CalculateSleepMetrics();
  // Fills weartime (M x 3, 1.0 worn, 0.0 not worn, each axis decided on its
  // own) from countsPerMinute. Row counts of the minute series that differ
  // throw INVALID_OBJECT before weartime changes.
  void CalculateWeartime();

  // Sums of consecutive blocks of `length` elements (the last block takes
  // what remains); each element at or above `threshold` adds its excess over
  // it, the others add nothing. `length` must be positive.
  static arma::vec Runsum(const arma::vec& signal, int length, double threshold);
  // For each block of `length` epoch days, the mean of its first and last
  // value. A length below 1 throws INVALID_ARGUMENT (written to the
  // analyser's output, then its details file).
  arma::vec RunsumEpochDays(const arma::vec& epochDays, int length) const;

  ActigraphySettings settings;
  // (first, last) index rows, inclusive, of the local days and hours into
  // the 1-second counts, the minutes and the 5-second epochs.
  arma::umat iDayIntervals;
  arma::umat iDayIntervalsMinute;
  arma::umat iDayIntervals5s;
  arma::umat iHourIntervals;
  arma::umat iHourIntervalsMinute;
  arma::umat iHourIntervals5s;
  // 1-second counts per axis, the seconds from the segment's first sample to
  // the middle of each count, and the epoch days of the same instants.
  arma::mat counts;
  arma::vec seconds;
  arma::vec epochDays;
  // Per minute: seconds and epoch days of the minute's first count, and the
  // sums of its 60 counts per axis (M x 3).
  arma::vec secondsCountsPerMinute;
  arma::vec epochDaysCountsPerMinute;
  arma::mat countsPerMinute;
  // The same per 5-second epoch (F x 3).
  arma::vec secondsCountsPer5s;
  arma::vec epochDaysCountsPer5s;
  arma::mat countsPer5s;
  // Per minute and axis: 1 asleep, 0 awake, after rescoring (M x 3).
  arma::umat sleepDetected;
  // Sleep periods of the x axis, one per row: onset minute, end minute
  // (inclusive), indices into the minute series (K x 2).
  arma::umat sleepIntervals;
  // 1.0 when the minute counts as worn, 0.0 when not, per axis (M x 3).
  arma::mat weartime;
  // Steps longer than time::kLongestStepInPeriods sample periods in the
  // analysed segment's time stamps, found by CalculateCounts. With any, the
  // counts are timed by the recorded stamps, zero counts one a second fill
  // each hole of more than a second (flagged in countsWithoutSamples, N), a
  // minute or epoch sums only the counts before its end, and the minutes
  // with no count of a recorded sample are flagged in minutesWithoutSamples
  // (M): they count as neither worn nor asleep. Step indices skip the filled
  // seconds as the counts do. Without gaps both flag series are all 0.
  arma::uword timeGaps = 0;
  arma::uvec countsWithoutSamples;
  arma::uvec minutesWithoutSamples;
  // Indices of the steps in the 30 Hz magnitude.
  arma::uvec iSteps;
};

// The resampling factors that take `sampleRate` (Hz) exactly to `targetRate`
// (a whole number of Hz): up = targetRate * q, down = p, with sampleRate =
// p / q in lowest terms and q <= 1000 (30 Hz from 51.2 Hz: up 150, down
// 256). A rate that is not positive and finite or has no such fraction
// throws INVALID_SAMPLE_RATE.
struct ResampleFactors {
  int up = 1;
  int down = 1;
};
ResampleFactors ExactResampleFactors(double sampleRate, int targetRate);

}  // namespace qumo

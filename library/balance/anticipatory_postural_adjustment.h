// qumo::AnticipatoryPosturalAdjustment: the anticipatory postural adjustment
// (APA) of a standing subject who starts to walk, the sideways and forward
// shift of the trunk before the first step. The first step of each foot is
// found on the foot sensor's rate about its second axis (the swing a strong
// negative excursion between two positive rotations); the foot that starts
// first leads, and the APA is an excursion of the lumbar medio-lateral
// acceleration before that foot's onset. Five metrics (265 to 269, at the
// lumbar spine) go to the details and the output file, the intermediate
// signals to the details group "/Algorithms/APA".
//
// Signs. The lumbar accelerometer's column 0 is read as vertical (V), column
// 1 as medio-lateral (ML), column 2 as antero-posterior (AP). With the sensor
// worn as usual (x down, y to the right, z backward) the vertical mean is
// negative and ML is negated, so ML points to the subject's left: a start led
// by the right foot shows the trunk's push toward the left (stance) foot as a
// positive ML excursion, a start led by the left foot as a negative one. A
// positive vertical mean (the sensor worn upside down about its AP axis, x
// and y turned) negates V instead, which gives the same signals.
//
// Calling protocol: construct on the MonitorSet (the three sensors are
// checked at once), pass the first turn's start sample with
// SetFirstTurnStart when the caller knows it, call Analyze(). Every failure
// leaves Analyze as a thrown qumo::Message.
#pragma once

#include <armadillo>
#include <cstdint>
#include <optional>
#include <vector>

#include "metrics/algorithm.h"
#include "metrics/metric.h"

namespace qumo {

namespace monitors {
class MonitorSet;
}

struct AnticipatoryPosturalAdjustmentSettings {
  // First step: the swing must reach thr = min(swingThresholdShare * the
  // deepest foot rate, swingThresholdCeiling) (rad/s); the step begins and
  // ends where the rate is at most footRestRate (rad/s).
  double swingThresholdShare = 0.1;
  double swingThresholdCeiling = -0.2;
  double footRestRate = 0.1;
  // Candidate scan: the threshold is candidateThresholdShare times the range
  // of the 3 Hz ML acceleration; a candidate is widened while the 3.5 Hz ML
  // acceleration exceeds candidateEdgeLevel (m/s2) and kept when it lasts
  // strictly between shortestCandidate and longestCandidate (s). More than
  // mostCandidates kept candidates mean the subject was not still.
  double candidateThresholdShare = 0.05;
  double candidateEdgeLevel = 0.03;
  double shortestCandidate = 0.1;
  double longestCandidate = 1.5;
  int mostCandidates = 4;
  // Selection: a candidate starting less than onsetMargin (s) before the
  // leading foot's onset belongs to the step, not to the adjustment.
  double onsetMargin = 0.1;
  // A larger lateral peak (m/s2) in the adjustment means the subject was not
  // standing still.
  double largestLateralPeak = 1.0;

  // Throws INVALID_ARGUMENT naming the first setting out of range.
  void Validate() const;
};

class AnticipatoryPosturalAdjustment : public Algorithm {
 public:
  // The only sample rate (Hz) the analyser accepts: its fixed filter tables
  // are designed for it.
  static constexpr double kDesignRate = 128.0;

  // The first step of one foot: sample indices into its rate series.
  struct StepSegment {
    // Last sample at or before preSwingPeak whose rate is at most
    // footRestRate; at least 2.
    std::uint64_t start = 0;
    // Local maximum of the rate just before the swing.
    std::uint64_t preSwingPeak = 0;
    // First and last sample of the negative run holding the swing minimum.
    std::uint64_t swingStart = 0;
    std::uint64_t swingEnd = 0;
    // Local maximum reached climbing from swingEnd.
    std::uint64_t postSwingPeak = 0;
    // First sample after postSwingPeak at most footRestRate; swingEnd when
    // the post-swing peak stays below -thr or that search reaches the end.
    std::uint64_t end = 0;
  };

  // One excursion of the ML acceleration: first and last sample.
  struct Candidate {
    arma::uword start = 0;
    arma::uword end = 0;
  };

  // The signals of the last run (n samples of the segment each): lumbar
  // accelerations (m/s2) low-passed at 3.5 Hz and at 3 Hz, signed as the
  // file comment says and reoriented to gravity; each foot's rate about its
  // second axis (rad/s) and squared acceleration magnitude ((m/s2)^2),
  // low-passed at 3.5 Hz.
  struct Signals {
    arma::vec accML, accAP, accV;
    arma::vec accML3Hz, accAP3Hz, accV3Hz;
    arma::vec gyroAPLeft, gyroAPRight;
    arma::vec accMagLeft, accMagRight;
  };

  // Checks the requirements (lumbar spine and both feet, accelerometer and
  // gyroscope, radio, exactly 128 Hz): a missing sensor throws
  // NEEDED_SENSOR_MISSING, written to both files. Invalid settings throw
  // INVALID_ARGUMENT.
  explicit AnticipatoryPosturalAdjustment(monitors::MonitorSet& monitorSet,
                                          AnticipatoryPosturalAdjustmentSettings settings = {});

  void CheckRequirements() override;

  // The sample (within the analysed segment) at which the first turn
  // begins; the last sample when the recording has no turn, -1 when turn
  // detection failed (Analyze then takes the last sample).
  void SetFirstTurnStart(int firstTurnStartNew);

  // The whole analysis; the requirements are declared again first, since
  // analysers run in between replace them. Failures (each a qumo::Message):
  // - INVALID_SAMPLE_RATE: a rate other than 128 Hz (within 0.001 Hz), for
  //   which the fixed filter tables were not designed;
  // - INSUFFICIENT_STEPS_DETECTED: no first step on either foot (the reason
  //   at debug level), or a leading swing that ends at sample 0;
  // - TURN_AT_RECORDING_START: the first step starts after the first turn;
  // - NO_APAS_DETECTED (written to both files): no candidate excursion;
  // - NOT_STILL_AT_RECORDING_START: more than mostCandidates candidates
  //   (written to both files), or a lateral peak above largestLateralPeak in
  //   the selected APA (not written; no metric is written then);
  // - INVALID_OBJECT: firstTurnStart outside the segment.
  // Metrics 269, 268 and 265 are written when an APA is selected, 266 and 267
  // always (with NaN times without an APA); they go to the files and to
  // apaMetrics, not to the analyser's metric list.
  void Analyze();

  // The first step in `gyro` (rad/s). `accMagnitude` is not used. Fails with
  // INSUFFICIENT_STEPS_DETECTED (the reason logged at debug level) when the
  // rate never reaches the threshold, the swing runs into the end of the
  // series (also any series of fewer than 4 samples), or the rise before the
  // swing is already under way at the second sample.
  static StepSegment FindFirstStep(const arma::vec& gyro, const arma::vec& accMagnitude,
                                   const AnticipatoryPosturalAdjustmentSettings& settings = {});

  // End of the window over which the candidate threshold is measured: just
  // after the trough of the leading foot's next swing at least as deep as its
  // first (from firstStepSegment = [start, swingEnd]), at least
  // firstTurnStart; firstTurnStart when there is no such swing.
  static arma::uword ThresholdWindowEnd(const arma::vec& gyro, const StepSegment& leading, arma::uword firstTurnStart);

  // The candidate excursions of `accML` above `threshold` among samples 1 to
  // `onset` (the leading foot's start, below the length of accML), widened
  // to candidateEdgeLevel, of the kept durations, in the order found; one
  // still open at onset - 1 is closed at onset.
  static std::vector<Candidate> ScanCandidates(const arma::vec& accML, double threshold, arma::uword onset,
                                               double sampleRate,
                                               const AnticipatoryPosturalAdjustmentSettings& settings = {});

  // The APA among the candidates: the last one before the first that starts
  // at or after `onset` or within onsetMargin before it, its end cut to
  // `onset`; none when that is the first candidate.
  static std::optional<Candidate> SelectCandidate(const std::vector<Candidate>& candidates, arma::uword onset,
                                                  double sampleRate,
                                                  const AnticipatoryPosturalAdjustmentSettings& settings = {});

  AnticipatoryPosturalAdjustmentSettings settings;
  // -1 until set; Analyze replaces a negative value by the last sample.
  int firstTurnStart = -1;

  // Results of the last run (as far as it went).
  Signals signals;
  StepSegment leftFirstStep;
  StepSegment rightFirstStep;
  bool leftFootLeads = false;
  std::vector<Candidate> candidates;
  std::optional<Candidate> apa;
  // The metrics written, in writing order (269, 268, 265 with an APA; 266, 267).
  std::vector<Metric> apaMetrics;

 private:
  // The name its stages' messages and log lines give.
  static constexpr const char* kAnalyzeName = "qumo::AnticipatoryPosturalAdjustment::Analyze()";

  // Stages of Analyze, in order.
  void PrepareSignals();
  void FindFirstSteps();
  void DetectAdjustment(const StepSegment& leading);
  void WriteMetrics(const StepSegment& leading);
};

}  // namespace qumo

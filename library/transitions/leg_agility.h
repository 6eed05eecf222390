// qumo::LegAgility: the leg-agility (heel-tapping) test on one foot sensor at
// a time. The vertical earth-frame acceleration of the foot is integrated into
// its vertical velocity (the rate) and its height, each step high-passed by
// subtracting a 1 Hz kernel low-pass; the rate is smoothed just enough to find
// its extremes, and the height extremes are taken between them. The metrics
// (codes 6 to 8) are the height travel and the rate rise between extremes and
// the heel-tap intervals.
//
// Accuracy: the three 1 Hz high-passes scale a tap train at f Hz by
// (1 - H(f))^3 in height and (1 - H(f))^2 in rate, H the kernel's real
// frequency response. Its side lobes make that about +27 % at 1.5 Hz, +6 % at
// 2 Hz and -10 % at 2.5 Hz in height; intervals are not affected.
//
// Calling protocol: construct on the MonitorSet, then for each foot
// SetLocation followed by Analyze on the same object; each Analyze replaces
// every signal and metric of the previous foot. Analyze checks the
// requirements first. The stages are public so that each can be run alone;
// they read and write the members below. Signals go to the details file under
// "/Algorithms/Leg Agility/<foot>/Signals", the metrics under
// "/Metrics/Leg Agility/<foot>" and to their output paths, where the second
// foot replaces the first: a test over both feet writes the kept metrics of
// both with WriteCombinedOutput afterwards.
#pragma once

#include <armadillo>
#include <vector>

#include "metrics/algorithm.h"

namespace qumo {

class DetailsGroup;

namespace monitors {
class MonitorSet;
}

struct LegAgilitySettings {
  double sampleRate = 128.0;           // Hz, the only rate analysed
  double integrationCutoff = 1.0;      // Hz, the drift-removing high-pass
  double smoothingStartCutoff = 12.5;  // Hz, lowered by one step before each pass
  double smoothingStep = 0.5;          // Hz
  int smoothingPassesAtMost = 23;      // cut-offs 12.0 down to 1.0 Hz
  double smoothingSpreadRatio = 0.75;  // stop once the spread is at most this share
  double rateThreshold = 0.15;         // m/s, a rate extreme lies beyond +-this
  double intervalOutlierFactor = 1.5;  // intervals from this times the median are dropped

  // Throws INVALID_ARGUMENT naming the first setting out of range.
  void Validate() const;
};

class LegAgility : public Algorithm {
 public:
  // Details prefix "/Algorithms/Leg Agility", location Unknown; does not
  // check requirements. Throws INVALID_ARGUMENT for invalid settings.
  explicit LegAgility(monitors::MonitorSet& monitorSet, LegAgilitySettings settingsNew = {});

  // Chooses the foot (Left Foot or Right Foot). Any other location throws
  // NEEDED_SENSOR_MISSING (logged, not written) and keeps the previous one.
  // Does not check requirements.
  void SetLocation(const monitors::Location& locationNew);

  // The foot's accelerometer, gyroscope and orientation at exactly 128 Hz.
  void CheckRequirements() override;

  // Requirements, translation, smoothing, rate and height extremes, metrics,
  // then the metrics (all rows) to the details file and their valid rows to
  // the output file. Messages of any step pass through.
  void Analyze();

  // velocity (m/s) and height (m), one value per sample. Throws
  // KERNEL_FILTER_CUTOFF_FREQUENCY_TOO_LOW (unlogged) when the segment is
  // shorter than the 1 Hz kernel.
  void CalculateTranslation();
  // velocitySmoothed: the highest cut-off output whose spread is at most the
  // spread ratio of the velocity's (the lowest cut-off output when none is);
  // empty when the velocity's spread is 0 or not finite.
  void SmoothVelocity();
  // Rate extremes of velocitySmoothed beyond the threshold, each moved onto
  // an extreme of velocity by ClimbToExtreme; kept in the order found,
  // neither sorted nor freed of repeats.
  void FindRateExtrema();
  // Alternating height minima (between a rate minimum and the next rate
  // maximum) and maxima (between a rate maximum and the next rate minimum);
  // both empty, with an info line, without rate minima or without maxima.
  void FindHeightExtrema();
  // Codes 6, 7 and 8 for the analysed foot, replacing the metric list. Throws
  // INVALID_OBJECT (written to both files) when the height maxima are not
  // strictly increasing; codes 6 and 7 are then in the list.
  void CalculateMetrics();

  // From `start`, climbs to a neighbouring sample while it is strictly larger
  // (`upwards`) or strictly smaller: backwards first, forwards only when the
  // backward step is closed at once. `start` must index `signal`.
  static unsigned ClimbToExtreme(const arma::vec& signal, unsigned start, bool upwards);

  LegAgilitySettings settings;
  arma::vec velocity;          // m/s, drift removed
  arma::vec velocitySmoothed;  // m/s, or empty
  std::vector<unsigned> iVelocityMaxima;
  std::vector<unsigned> iVelocityMinima;
  arma::vec height;  // m, drift removed
  std::vector<unsigned> iHeightMinima;
  std::vector<unsigned> iHeightMaxima;

 private:
  // "/Algorithms/Leg Agility/<foot>/Signals".
  DetailsGroup SignalsGroup() const;
};

}  // namespace qumo

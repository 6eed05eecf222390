// The acceleration stage of the lumbar turn detector: how smoothly the trunk
// accelerated through each turn, in a frame that follows the sensor's heading.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

#include "foundation/log.h"
#include "foundation/message.h"
#include "foundation/resources.h"
#include "hdf/details_group.h"
#include "numeric/fir_filter.h"
#include "numeric/quaternion.h"
#include "recording/monitor_set.h"
#include "turning/lumbar_turn_stages.h"

namespace {

constexpr arma::uword kBandpassTaps = 1281;

arma::vec ParseBandpass() {
  const std::vector<double> taps = qumo::resources::Numbers("lumbar_turn_bandpass.tsv");
  qumo::AssertCondition(taps.size() == kBandpassTaps, "GetBandpassResponse()", qumo::INVALID_FILE,
                        "The band-pass table must hold 1281 taps.");
  return arma::vec(taps);
}

}  // namespace

arma::vec GetBandpassResponse() {
  static const arma::vec taps = ParseBandpass();
  return taps;
}

namespace qumo {

namespace {

constexpr char kStageName[] =
    "qumo::CalculateTurnJerk(monitors::MonitorSet &monitorSet, double sampleRate, const arma::vec &epochDays, ...)";

// sqrt(T^3 J / V), NaN when V is 0 (a turn without velocity has no jerk
// measure worth a number).
double JerkMeasure(double duration, double jerkEnergy, double velocityEnergy) {
  if (!(velocityEnergy != 0.0)) {
    return std::numeric_limits<double>::quiet_NaN();
  }
  return std::sqrt(duration * duration * duration * jerkEnergy / velocityEnergy);
}

// The lumbar accelerations turned into the earth frame by the orientation,
// then by minus the heading of the sensor's z axis, row by row from the
// recording in place: the mediolateral (column 1) and anteroposterior (column
// 2) series the measures use and, for the details file only, the whole
// series of every step.
struct BodyFrameSignals {
  arma::vec ml;
  arma::vec ap;
  arma::mat alignment;   // N x 4, the heading turn of each sample
  arma::mat earthFrame;  // N x 3
  arma::mat bodyFrame;   // N x 3
};

BodyFrameSignals BodyFrameAccelerations(const arma::subview<double>& acceleration,
                                        const arma::subview<double>& orientation, bool keepSeries) {
  AssertCondition(acceleration.n_cols == 3 && orientation.n_cols == 4 && acceleration.n_rows == orientation.n_rows,
                  kStageName, INVALID_ARGUMENT, "Size mismatch between vectors and quaternions.");
  const arma::uword n = acceleration.n_rows;
  BodyFrameSignals signals;
  signals.ml.set_size(n);
  signals.ap.set_size(n);
  if (keepSeries) {
    signals.alignment.zeros(n, 4);
    signals.earthFrame.set_size(n, 3);
    signals.bodyFrame.set_size(n, 3);
  }
  for (arma::uword i = 0; i < n; ++i) {
    const double w = orientation(i, 0), x = orientation(i, 1), y = orientation(i, 2), z = orientation(i, 3);
    double axis[3];
    RotateOneVector(w, x, y, z, 0.0, 0.0, 1.0, axis);
    const double heading = std::atan2(axis[1], axis[0]);
    const double c = std::cos(-0.5 * heading);
    const double s = std::sin(-0.5 * heading);
    double earth[3];
    RotateOneVector(w, x, y, z, acceleration(i, 0), acceleration(i, 1), acceleration(i, 2), earth);
    double body[3];
    RotateOneVector(c, 0.0, 0.0, s, earth[0], earth[1], earth[2], body);
    signals.ml(i) = body[1];
    signals.ap(i) = body[2];
    if (keepSeries) {
      signals.alignment(i, 0) = c;
      signals.alignment(i, 3) = s;
      for (arma::uword k = 0; k < 3; ++k) {
        signals.earthFrame(i, k) = earth[k];
        signals.bodyFrame(i, k) = body[k];
      }
    }
  }
  return signals;
}

}  // namespace

TurnAccelerationMeasures MeasureTurnAcceleration(const arma::vec& mlA, const arma::vec& apA, double sampleRate,
                                                 TurnJerkSignals* signals) {
  const double n = static_cast<double>(mlA.n_elem);
  const double duration = n / sampleRate;
  const arma::vec mlJ = arma::diff(mlA) * sampleRate;
  const arma::vec apJ = arma::diff(apA) * sampleRate;
  const arma::vec mlV = arma::cumsum(mlA) / sampleRate;
  const arma::vec apV = arma::cumsum(apA) / sampleRate;
  const double mlJerkEnergy = arma::accu(arma::square(mlJ)) / sampleRate;
  const double jerkEnergy = mlJerkEnergy + arma::accu(arma::square(apJ)) / sampleRate;
  const double mlVelocityEnergy = arma::mean(arma::square(mlV));
  const double velocityEnergy = arma::mean(arma::square(mlV) + arma::square(apV));
  TurnAccelerationMeasures measures;
  measures.mlTurnRange = mlA.max() - mlA.min();
  measures.turnJerk = JerkMeasure(duration, jerkEnergy, velocityEnergy);
  measures.mlTurnJerk = JerkMeasure(duration, mlJerkEnergy, mlVelocityEnergy);
  if (signals != nullptr) {
    *signals = {mlV, apV, mlJ, apJ};
  }
  return measures;
}

std::vector<TurnAccelerationMeasures> CalculateTurnJerk(monitors::MonitorSet& monitorSet, double sampleRate,
                                                        const arma::subview_col<double>& epochDays,
                                                        const LumbarTurnSpans& spans, const arma::vec& h,
                                                        const DetailsGroup& details) {
  // Only the two series the measures use are made day-long, unless the
  // details file keeps every step.
  const arma::subview<double> orientation = monitorSet.ViewSensorData(monitors::LumbarSpine, monitors::Orientation);
  BodyFrameSignals frame = BodyFrameAccelerations(
      monitorSet.ViewSensorData(monitors::LumbarSpine, monitors::Accelerometer), orientation, details.IsOpen());
  details.Write("accelerometersEarthFrame", frame.earthFrame);
  frame.earthFrame.reset();
  // Shorter than the filter, the band-pass would return the accelerations
  // unfiltered, gravity and all: no measure is better than a wrong one.
  const bool filtered = frame.ml.n_elem > h.n_elem;
  // The filter costs the most of the stage: the first axis, which no
  // measure uses, is filtered only for the details file.
  arma::vec ml;
  arma::vec ap;
  if (filtered) {
    if (details.IsOpen()) {
      const arma::mat bandpassed = FilterFIRNoDelay(h, frame.bodyFrame);
      details.Write("accelerometersFiltered", bandpassed);
      ml = bandpassed.col(1);
      ap = bandpassed.col(2);
    } else {
      ml = FilterFIRNoDelay(h, frame.ml);
      frame.ml.reset();
      ap = FilterFIRNoDelay(h, frame.ap);
      frame.ap.reset();
    }
  } else {
    Warn(kStageName, monitorSet.outputFile, monitorSet.detailsFile, INSUFFICIENT_RECORDING_DURATION,
         "The segment of " + std::to_string(frame.ml.n_elem) +
             " samples is too short for the acceleration band-pass; the turns' acceleration measures are not a "
             "number.");
  }

  if (details.IsOpen()) {
    details.Write("accelerometersBodyFrame", frame.bodyFrame);
    frame.bodyFrame.reset();
    details.Write("accelerometers", monitorSet.GetSensorData(monitors::LumbarSpine, monitors::Accelerometer));
    const arma::mat gyroscope = monitorSet.GetSensorData(monitors::LumbarSpine, monitors::Gyroscope);
    const arma::mat gyroscopeEarth = RotateVectors(gyroscope, arma::mat(orientation));
    details.Write("gyroscopes", gyroscope);
    details.Write("gyroscopesEarthFrame", gyroscopeEarth);
    details.Write("gyroscopesBodyFrame", RotateVectors(gyroscopeEarth, frame.alignment));
  }

  std::vector<TurnAccelerationMeasures> measures;
  const double notANumber = std::numeric_limits<double>::quiet_NaN();
  for (std::size_t k = 0; k < spans.starts.size(); ++k) {
    const arma::uword s = spans.starts[k];
    const arma::uword e = spans.ends[k];
    if (!filtered) {
      measures.push_back({notANumber, notANumber, notANumber});
      continue;
    }
    const arma::vec mlA = ml.rows(s, e);
    const arma::vec apA = ap.rows(s, e);
    TurnJerkSignals signals;
    measures.push_back(MeasureTurnAcceleration(mlA, apA, sampleRate, &signals));
    char name[32];
    std::snprintf(name, sizeof name, "Turns/Turn%03zu", k + 1);
    const DetailsGroup turn = details.Child(name);
    turn.Write("epochDays", arma::vec(epochDays.rows(s, e)));
    turn.Write("mlVelocity", signals.mlVelocity);
    turn.Write("apVelocity", signals.apVelocity);
    turn.Write("mlAcceleration", mlA);
    turn.Write("apAcceleration", apA);
    turn.Write("mlJerk", signals.mlJerk);
    turn.Write("apJerk", signals.apJerk);
    turn.Attribute("mlTurnRange", measures.back().mlTurnRange);
    turn.Attribute("turnJerk", measures.back().turnJerk);
    turn.Attribute("mlTurnJerk", measures.back().mlTurnJerk);
  }
  return measures;
}

}  // namespace qumo

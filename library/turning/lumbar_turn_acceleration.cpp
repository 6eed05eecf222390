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

const std::string kStageName =
    "qumo::CalculateTurnJerk(monitors::MonitorSet &monitorSet, double sampleRate, const arma::vec &epochDays, ...)";

// sqrt(T^3 J / V), NaN when V is 0 (a turn without velocity has no jerk
// measure worth a number).
double JerkMeasure(double duration, double jerkEnergy, double velocityEnergy) {
  if (!(velocityEnergy != 0.0)) {
    return std::numeric_limits<double>::quiet_NaN();
  }
  return std::sqrt(duration * duration * duration * jerkEnergy / velocityEnergy);
}

// Quaternions (scalar first) that turn earth-frame vectors by minus the
// heading of the sensor's z axis, one per orientation sample.
arma::mat HeadingAlignment(const arma::mat& orientation) {
  const arma::mat zAxis = RotateVector(arma::vec{0.0, 0.0, 1.0}, orientation);
  const arma::vec heading = arma::atan2(zAxis.col(1), zAxis.col(0));
  arma::mat q(orientation.n_rows, 4, arma::fill::zeros);
  q.col(0) = arma::cos(-0.5 * heading);
  q.col(3) = arma::sin(-0.5 * heading);
  return q;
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
                                                        const arma::vec& epochDays, const LumbarTurnSpans& spans,
                                                        const arma::vec& h, const DetailsGroup& details) {
  // Day-long intermediate signals are let go as soon as they are used,
  // unless the details file keeps them.
  arma::mat orientation = monitorSet.GetSensorData(monitors::LumbarSpine, monitors::Orientation);
  const arma::mat alignment = HeadingAlignment(orientation);
  arma::mat bodyFrame;
  {
    const arma::mat earthFrame =
        RotateVectors(monitorSet.GetSensorData(monitors::LumbarSpine, monitors::Accelerometer), orientation);
    bodyFrame = RotateVectors(earthFrame, alignment);
    details.Write("accelerometersEarthFrame", earthFrame);
  }
  if (!details.IsOpen()) {
    orientation.reset();
  }
  // Shorter than the filter, the band-pass would return the accelerations
  // unfiltered, gravity and all: no measure is better than a wrong one.
  const bool filtered = bodyFrame.n_rows > h.n_elem;
  // The filter costs the most of the stage: the first axis, which no
  // measure uses, is filtered only for the details file.
  arma::vec ml;
  arma::vec ap;
  if (filtered) {
    if (details.IsOpen()) {
      const arma::mat bandpassed = FilterFIRNoDelay(h, bodyFrame);
      details.Write("accelerometersFiltered", bandpassed);
      ml = bandpassed.col(1);
      ap = bandpassed.col(2);
    } else {
      ml = FilterFIRNoDelay(h, arma::vec(bodyFrame.col(1)));
      ap = FilterFIRNoDelay(h, arma::vec(bodyFrame.col(2)));
    }
  } else {
    Warn(kStageName, monitorSet.outputFile, monitorSet.detailsFile, INSUFFICIENT_RECORDING_DURATION,
         "The segment of " + std::to_string(bodyFrame.n_rows) +
             " samples is too short for the acceleration band-pass; the turns' acceleration measures are not a "
             "number.");
  }

  details.Write("accelerometersBodyFrame", bodyFrame);
  bodyFrame.reset();
  if (details.IsOpen()) {
    details.Write("accelerometers", monitorSet.GetSensorData(monitors::LumbarSpine, monitors::Accelerometer));
    const arma::mat gyroscope = monitorSet.GetSensorData(monitors::LumbarSpine, monitors::Gyroscope);
    const arma::mat gyroscopeEarth = RotateVectors(gyroscope, orientation);
    details.Write("gyroscopes", gyroscope);
    details.Write("gyroscopesEarthFrame", gyroscopeEarth);
    details.Write("gyroscopesBodyFrame", RotateVectors(gyroscopeEarth, alignment));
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

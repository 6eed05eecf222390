// The head rotation cycles of the nodding and turning movements: reference
// period, reorientation, cycles, outliers and their metrics.
#include <algorithm>
#include <cmath>
#include <exception>
#include <new>
#include <string>

#include "balance/head_movement.h"
#include "foundation/log.h"
#include "foundation/memory_exhaustion.h"
#include "foundation/message.h"
#include "foundation/scoped_log.h"
#include "foundation/units.h"
#include "hdf/details_group.h"
#include "hdf/hdf_datasets.h"
#include "hdf/hdf_notifications.h"
#include "hdf/hdf_readers.h"
#include "metrics/combined_output_writer.h"
#include "numeric/calculus.h"
#include "numeric/euler_angles.h"
#include "numeric/quaternion.h"
#include "numeric/statistics.h"
#include "recording/monitor_set.h"
#include "recording/still_periods.h"
#include "turning/lumbar_turns.h"

namespace qumo {

// What differs between the nodding and the turning analysis.
struct tbi::Plane {
  std::string functionName;
  std::string neckPath;
  bool writesDetails;
  arma::uword angleColumn;     // of the Euler angles [about y, about z, about x]
  arma::uword velocityColumn;  // of the reoriented angular velocity
  Metric::Code velocityCode;
  Metric::Code rangeCode;
  Metric::Code countCode;
};

namespace {

const Metric::Location kHeadMetricLocation = Metric::Location(26);
const Metric::Location kSternumMetricLocation = Metric::Location(25);
const Metric::Location kNeckMetricLocation = Metric::Location(35);
const char* const kNoNeckAngles = "No neck joint angles found in output file. Unable to calculate Neck ROM";
const char* const kTooFewCycles = "Not enough head turn cycles detected to complete analysis";
const char* const kNoStillPeriod = "Couldn't find still period. Unable to calculate head rotation cycles.";

// Orientation relative to a reference period, as Euler angles and rotated
// angular velocity.
struct ReorientedSegment {
  arma::mat angles;           // N x 3, degrees, each column unwrapped
  arma::mat angularVelocity;  // N x 3, rad/s
};

// The orientation relative to its mean over rows first..last, turned about the
// sensor's y axis so that the reference pose's vertical has no y-z tilt left
// in the x-y plane of the angles.
ReorientedSegment Reorient(const arma::mat& orientation, const arma::mat& gyroscope, arma::uword first,
                           arma::uword last) {
  arma::vec mean = arma::mean(orientation.rows(first, last), 0).t();
  mean /= arma::norm(mean);
  const arma::vec up = RotateVectors(arma::vec{0.0, 0.0, 1.0}, QuaternionInverse(mean));
  const double alpha = std::atan2(up[2], -up[0]);
  const arma::vec turn{std::cos(alpha / 2.0), 0.0, std::sin(alpha / 2.0), 0.0};
  const arma::vec left = QuaternionMultiply(QuaternionInverse(turn), QuaternionInverse(mean));
  const arma::mat relative = RotateQuaternions(left, RotateQuaternions(orientation, turn));
  ReorientedSegment result;
  result.angles.set_size(orientation.n_rows, 3);
  for (arma::uword i = 0; i < relative.n_rows; ++i) {
    result.angles.row(i) = QuaternionToEuler(relative.row(i).t(), "XZY").t();
  }
  for (arma::uword c = 0; c < 3; ++c) {
    result.angles.col(c) = Unwrap(result.angles.col(c), kPi) * kDegreesPerRadian;
  }
  result.angularVelocity = RotateVectors(gyroscope, QuaternionInverse(turn).t());
  return result;
}

// Keeps the extrema after the reference period (all of them when none lies
// after it) and outside every turn (its first and last sample excepted).
std::vector<unsigned int> TrimExtrema(std::vector<unsigned int> extrema, arma::uword referenceLast,
                                      const std::vector<LumbarTurn>& turns) {
  const auto afterReference =
      std::find_if(extrema.begin(), extrema.end(), [&](unsigned int i) { return i > referenceLast; });
  if (afterReference != extrema.end()) {
    extrema.erase(extrema.begin(), afterReference);
  }
  for (const LumbarTurn& turn : turns) {
    extrema.erase(std::remove_if(extrema.begin(), extrema.end(),
                                 [&](unsigned int i) {
                                   const auto index = static_cast<std::int64_t>(i);
                                   return index > turn.startSample && index < turn.endSample;
                                 }),
                  extrema.end());
  }
  return extrema;
}

// max - min, NaN when any value is NaN.
double Range(const arma::vec& values) {
  if (values.has_nan()) return arma::datum::nan;
  return values.max() - values.min();
}

// The largest absolute value, NaN when any value is NaN.
double PeakMagnitude(const arma::vec& values) {
  if (values.has_nan() || values.is_empty()) return arma::datum::nan;
  return std::max(-values.min(), values.max());
}

// Flags 1 on the values that are not finite, so that they are not written as
// valid values.
arma::umat FlagsOfNonFinite(const arma::mat& values) {
  arma::umat flags(arma::size(values), arma::fill::zeros);
  for (arma::uword i = 0; i < values.n_elem; ++i) {
    flags[i] = std::isfinite(values[i]) ? 0 : 1;
  }
  return flags;
}

// One cycle: the sample indices of its two maxima and its minimum.
struct Cycle {
  arma::uword start;
  arma::uword minimum;
  arma::uword end;
};

// Consecutive maxima whose distance lies within [shortest, longest] samples
// and between which lies exactly one minimum.
std::vector<Cycle> PairCycles(const std::vector<unsigned int>& maxima, const std::vector<unsigned int>& minima,
                              double shortest, double longest) {
  std::vector<Cycle> cycles;
  for (std::size_t k = 0; k + 1 < maxima.size(); ++k) {
    const double distance = static_cast<double>(maxima[k + 1]) - static_cast<double>(maxima[k]);
    if (distance < shortest || distance > longest) continue;
    const auto after = std::upper_bound(minima.begin(), minima.end(), maxima[k]);
    const auto before = std::lower_bound(minima.begin(), minima.end(), maxima[k + 1]);
    // No minimum after the first maximum or none before the second: no pair.
    if (after == minima.end() || before == minima.begin()) continue;
    if (after != before - 1) continue;
    cycles.push_back({maxima[k], *after, maxima[k + 1]});
  }
  return cycles;
}

// The neck angles at `path` of the output file, empty when they cannot be
// read or do not cover the n samples one for one (logged and noted in the
// output file). Copied to the details file when `writesDetails`.
arma::mat ReadNeckAngles(const std::shared_ptr<H5::H5File>& outputFile, const std::shared_ptr<H5::H5File>& detailsFile,
                         const std::string& path, bool writesDetails, arma::uword n) {
  arma::mat neck;
  const auto neckAbsent = [&](const std::string& reason) {
    QUMO_LOG_ERROR << reason;
    QUMO_LOG_ERROR << "No neck joint angles found in output file!\n";
    hdf::H5ErrorNotification(outputFile, kNoNeckAngles);
    neck.reset();
  };
  const std::uint64_t exhaustionBefore = MemoryExhaustionCount();
  try {
    neck = hdf::ReadH5Matrix(outputFile, path, -1, -1);
    if (writesDetails) {
      DetailsGroup(detailsFile, "/mTBI").Write("Neck Angles", neck);
    }
    if (neck.n_rows != n || neck.n_cols == 0) {
      neckAbsent("The neck joint angles have " + std::to_string(neck.n_rows) + " rows for " + std::to_string(n) +
                 " samples.");
    }
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& e) {
    neckAbsent(std::string("Caught unexpected error: ") + e.what());
  } catch (...) {
    ThrowIfExhaustedSince(exhaustionBefore);
    neckAbsent("Caught unknown unexpected error");
  }
  return neck;
}

// The still periods of the head by the reference period's settings.
std::vector<StillPeriod> HeadStillPeriods(const arma::mat& accelerometer, const arma::mat& gyroscope, double fs,
                                          const HeadMovementSettings& settings,
                                          const std::shared_ptr<H5::H5File>& detailsFile) {
  StillPeriodDetectionParameters parameters = GetDefaultStillPeriodDetectionParameters();
  parameters.minimumDuration = settings.referenceMinimumDuration;
  parameters.gyroscopeEnvelopeMax = settings.referenceGyroscopeEnvelope;
  parameters.accelerometerEnvelopeMax = settings.referenceAccelerometerEnvelopeMax;
  parameters.accelerometerEnvelopeMin = settings.referenceAccelerometerEnvelopeMin;
  parameters.accelerometerDetailMax = settings.referenceAccelerometerDeviation;
  parameters.gyroscopeDetailMax = settings.referenceGyroscopeDeviation;
  std::vector<StillPeriod> periods;
  DetectStillPeriods(accelerometer, gyroscope, fs, periods, parameters, detailsFile, "");
  return periods;
}

void WriteReoriented(const std::shared_ptr<H5::H5File>& detailsFile, const ReorientedSegment& head,
                     const ReorientedSegment& sternum) {
  const DetailsGroup algorithms(detailsFile, "/Algorithms/mTBI");
  algorithms.Write("Head Reoriented Angular Velocity", head.angularVelocity);
  algorithms.Write("Head Reoriented Angles", head.angles);
  algorithms.Write("Sternum Reoriented Angular Velocity", sternum.angularVelocity);
  algorithms.Write("Sternum Reoriented Angles", sternum.angles);
}

// One value per cycle; the neck's series are empty without neck angles.
struct CycleSeries {
  bool hasNeck = false;
  arma::vec cycleDays;  // epoch day of each cycle's minimum
  arma::vec seconds;    // s, of each cycle's minimum
  arma::vec sternumRange;
  arma::vec headRange;
  arma::vec neckRange;
  arma::vec neckVelocity;
  arma::vec sternumVelocity;  // deg/s
  arma::vec headVelocity;     // deg/s
};

// Ranges (degrees) and peak rates (deg/s) of the head, the sternum and the
// neck over each cycle, about the plane's angle and velocity columns.
CycleSeries MeasureCycles(const std::vector<Cycle>& cycles, const arma::vec& epochDays, double fs,
                          const ReorientedSegment& head, const ReorientedSegment& sternum, const arma::mat& neck,
                          arma::uword angleColumn, arma::uword velocityColumn) {
  const arma::uword c = cycles.size();
  CycleSeries x{!neck.is_empty(), arma::vec(c), arma::vec(c), arma::vec(c), arma::vec(c),
                arma::vec(),      arma::vec(),  arma::vec(c), arma::vec(c)};
  if (x.hasNeck) {
    x.neckRange.set_size(c);
    x.neckVelocity.set_size(c);
  }
  const arma::vec headAngle = head.angles.col(angleColumn);
  for (arma::uword j = 0; j < c; ++j) {
    const arma::span span(cycles[j].start, cycles[j].end);
    x.cycleDays[j] = epochDays[cycles[j].minimum];
    x.seconds[j] = static_cast<double>(cycles[j].minimum) / fs;
    x.sternumRange[j] = Range(sternum.angles(span, angleColumn));
    x.headRange[j] = Range(headAngle(span));
    if (x.hasNeck) {
      const arma::vec angle = neck(span, 0);
      x.neckRange[j] = Range(angle);
      x.neckVelocity[j] = PeakMagnitude(fs * angle.tail(angle.n_elem - 1) - fs * angle.head(angle.n_elem - 1));
    }
    x.sternumVelocity[j] = PeakMagnitude(sternum.angularVelocity(span, velocityColumn)) * kDegreesPerRadian;
    x.headVelocity[j] = PeakMagnitude(head.angularVelocity(span, velocityColumn)) * kDegreesPerRadian;
  }
  return x;
}

// Drops the cycles whose head range lies more than `outlierDeviations`
// standard deviations from the median head range.
void DropOutliers(CycleSeries& x, double outlierDeviations) {
  const arma::uword c = x.headRange.n_elem;
  if (c < 1) return;
  const double deviation = c > 1 ? arma::stddev(x.headRange) : 0.0;
  const double median = arma::median(x.headRange);
  for (arma::uword j = c; j-- > 0;) {
    if (std::abs(x.headRange[j] - median) > outlierDeviations * deviation) {
      for (arma::vec* series :
           {&x.cycleDays, &x.seconds, &x.sternumRange, &x.headRange, &x.sternumVelocity, &x.headVelocity}) {
        series->shed_row(j);
      }
      if (x.hasNeck) {
        x.neckRange.shed_row(j);
        x.neckVelocity.shed_row(j);
      }
    }
  }
}

// The cycles' minima, the reoriented angles, and each cycle's peak rate and
// range of the head, the sternum and (with neck angles) the neck.
void WriteCycleMetrics(const std::shared_ptr<H5::H5File>& outputFile, const std::shared_ptr<H5::H5File>& detailsFile,
                       const std::string& functionName, Metric::Code velocityCode, Metric::Code rangeCode,
                       const CycleSeries& x, const arma::mat& headAngles, const arma::mat& sternumAngles) {
  hdf::WriteH5DataSet(outputFile, "/Events/mTBI/Head Rotation Minima", arma::mat(x.seconds));
  hdf::WriteH5DataSet(outputFile, "/Processed/mTBI/Trunk Orientation", sternumAngles);
  hdf::WriteH5DataSet(outputFile, "/Processed/mTBI/Head Orientation", headAngles);
  for (const arma::vec* series : {&x.cycleDays, &x.headRange, &x.sternumRange, &x.headVelocity, &x.sternumVelocity}) {
    AssertCondition(series->n_rows == x.seconds.n_rows, functionName, outputFile, detailsFile, INVALID_OBJECT, "");
  }
  Metric metric(Metric::Code(0), Metric::Location(0));
  metric.epochDays = x.cycleDays;
  metric.times = x.seconds;
  const auto write = [&](Metric::Code code, Metric::Location location, const arma::vec& values) {
    metric.SetCodeAndLocation(code, location);
    metric.values = values;
    metric.validityFlags = FlagsOfNonFinite(metric.values);
    metric.WriteHaldenOutput(outputFile);
  };
  write(velocityCode, kHeadMetricLocation, x.headVelocity);
  write(rangeCode, kHeadMetricLocation, x.headRange);
  write(velocityCode, kSternumMetricLocation, x.sternumVelocity);
  write(rangeCode, kSternumMetricLocation, x.sternumRange);
  if (x.hasNeck) {
    AssertCondition(x.neckVelocity.n_rows == x.seconds.n_rows && x.neckRange.n_rows == x.seconds.n_rows, functionName,
                    outputFile, detailsFile, INVALID_OBJECT, "");
    write(velocityCode, kNeckMetricLocation, x.neckVelocity);
    write(rangeCode, kNeckMetricLocation, x.neckRange);
  }
}

}  // namespace

void tbi::CalculateVerticalAngles(std::vector<LumbarTurn> turnsLumbar) {
  CalculateAngles(
      {"qumo::tbi::CalculateVerticalAngles(std::vector<LumbarTurn> turnsLumbar)",
       "/Processed/Joint Angles/Neck/Middle/Z", true, 0, 1, Metric::Code(270), Metric::Code(271), Metric::Code(276)},
      turnsLumbar);
}

void tbi::CalculateHorizontalAngles(std::vector<LumbarTurn> turnsLumbar) {
  CalculateAngles(
      {"qumo::tbi::CalculateHorizontalAngles(std::vector<LumbarTurn> turnsLumbar)",
       "/Processed/Joint Angles/Neck/Middle/Y", false, 2, 0, Metric::Code(272), Metric::Code(273), Metric::Code(277)},
      turnsLumbar);
}

void tbi::CalculateAngles(const Plane& plane, const std::vector<LumbarTurn>& turnsLumbar) {
  ScopedLog log(plane.functionName);
  settings.Validate();
  const arma::uword n = monitorSet.GetNoSamples();
  const double fs = monitorSet.effectiveSampleRate;
  const HeadMovementSamples samples = HeadMovementSamples::Of(settings, fs);
  AssertCondition(n != 0, plane.functionName, outputFile, detailsFile, INSUFFICIENT_RECORDING_DURATION, "");

  const arma::mat sternumOrientation = monitorSet.GetSensorData(monitors::Sternum, monitors::Orientation);
  const arma::mat sternumGyroscope = monitorSet.GetSensorData(monitors::Sternum, monitors::Gyroscope);
  const arma::mat headOrientation = monitorSet.GetSensorData(monitors::Forehead, monitors::Orientation);
  const arma::mat headGyroscope = monitorSet.GetSensorData(monitors::Forehead, monitors::Gyroscope);
  const arma::mat headAccelerometer = monitorSet.GetSensorData(monitors::Forehead, monitors::Accelerometer);
  const arma::mat neck = ReadNeckAngles(outputFile, detailsFile, plane.neckPath, plane.writesDetails, n);

  const std::vector<StillPeriod> periods =
      HeadStillPeriods(headAccelerometer, headGyroscope, fs, settings, detailsFile);
  if (periods.empty() || periods.front().first > static_cast<double>(n) * 0.5) {
    QUMO_LOG_ERROR << "Couldn't find still period\n";
  }
  if (periods.empty()) {
    hdf::H5ErrorNotification(outputFile, kNoStillPeriod);
    return;
  }
  const StillPeriod reference = periods.front();
  AssertCondition(
      reference.first >= 0 && reference.first <= reference.last &&
          static_cast<arma::uword>(reference.last) < std::min(headOrientation.n_rows, sternumOrientation.n_rows),
      plane.functionName, outputFile, detailsFile, INVALID_OBJECT,
      "The reference still period lies outside the orientation data.");
  const auto first = static_cast<arma::uword>(reference.first);
  const auto last = static_cast<arma::uword>(reference.last);
  const ReorientedSegment head = Reorient(headOrientation, headGyroscope, first, last);
  const ReorientedSegment sternum = Reorient(sternumOrientation, sternumGyroscope, first, last);
  if (plane.writesDetails) {
    WriteReoriented(detailsFile, head, sternum);
  }

  const arma::vec headAngle = head.angles.col(plane.angleColumn);
  const std::vector<unsigned int> maxima =
      TrimExtrema(DetectMaxima(headAngle, settings.extremaOrder), last, turnsLumbar);
  const std::vector<unsigned int> minima =
      TrimExtrema(DetectMaxima(-headAngle, settings.extremaOrder), last, turnsLumbar);
  if (maxima.size() < 2 || minima.size() < 2) {
    QUMO_LOG_ERROR << kTooFewCycles;
    hdf::H5ErrorNotification(outputFile, kTooFewCycles);
    return;
  }
  QUMO_LOG_INFO << maxima.size() << " maxima, " << minima.size() << " minima";
  const std::vector<Cycle> cycles = PairCycles(maxima, minima, samples.shortestCycle, samples.longestCycle);
  const arma::vec epochDays = monitorSet.GetEpochDays();
  CycleSeries series =
      MeasureCycles(cycles, epochDays, fs, head, sternum, neck, plane.angleColumn, plane.velocityColumn);
  DropOutliers(series, settings.outlierDeviations);
  if (!outputFile) {
    return;
  }
  WriteCycleMetrics(outputFile, detailsFile, plane.functionName, plane.velocityCode, plane.rangeCode, series,
                    head.angles, sternum.angles);

  Metric count(plane.countCode, kHeadMetricLocation);
  count.values = arma::mat{static_cast<double>(series.seconds.n_rows)};
  count.validityFlags = arma::umat{0};
  count.epochDays = arma::mat{epochDays.is_empty() ? arma::datum::nan : epochDays[0]};
  count.times = arma::mat{0.0};
  WriteCycleCount(count);
}

// The two counts share one output path: once both movements are counted,
// they are written together so that the later does not replace the earlier.
void tbi::WriteCycleCount(const Metric& count) {
  cycleCounts.erase(std::remove_if(cycleCounts.begin(), cycleCounts.end(),
                                   [&](const Metric& kept) { return kept.code == count.code; }),
                    cycleCounts.end());
  cycleCounts.push_back(count);
  std::sort(cycleCounts.begin(), cycleCounts.end(), [](const Metric& a, const Metric& b) { return a.code < b.code; });
  if (cycleCounts.size() == 1) {
    count.WriteHaldenOutput(outputFile);
  } else {
    WriteCombinedOutput(outputFile, cycleCounts);
  }
}

}  // namespace qumo

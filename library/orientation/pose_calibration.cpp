/*
 * Turns the signals of a joint's two sensors into one sample range in which both were still, and
 * from that range into the orientations written to the caller's vectors. IPoseCalibration drives
 * the steps in a fixed order: detect per sensor, drop late periods, check, intersect, pick the
 * longest, check that it had settled, average, calibrate. Later steps lean on earlier ones, since
 * the helpers read list fronts and matrix rows without testing for them. The sensors are matched
 * by sample index, so both records must count samples from the same instant.
 */
#include "orientation/pose_calibration.h"

#include <algorithm>
#include <string>

#include "foundation/log.h"
#include "foundation/message.h"
#include "foundation/number_to_string.h"
#include "hdf/details_group.h"
#include "numeric/orientation_routines.h"
#include "orientation/segment_calibration.h"

namespace qumo::Kinovar {
namespace {

constexpr char kPoseCalibrationName[] =
    "qumo::Kinovar::IPoseCalibration(const JointInfo &info, const SensorData &dataProximal, const SensorData "
    "&dataDistal, bool alternativeSensorLocations, double sampleRate, const std::string &outputFile, arma::vec "
    "&qEarthLabProximal, arma::vec &qSegmentSensorProximal, arma::vec &qEarthLabDistal, arma::vec "
    "&qSegmentSensorDistal, const std::string detailsFile)";

// A standing subject sways more than a sensor on a table: looser limits than
// the detector's defaults and a shorter minimum duration.
StillPeriodDetectionParameters PoseParameters() {
  // Fields not set below keep the detector's defaults.
  StillPeriodDetectionParameters parameters = GetDefaultStillPeriodDetectionParameters();
  parameters.minimumDuration = 0.5;
  parameters.gyroscopeEnvelopeMax = 0.3;
  parameters.accelerometerEnvelopeMax = 10.8;
  parameters.accelerometerEnvelopeMin = 8.8;
  parameters.accelerometerDetailMax = 0.005;
  parameters.gyroscopeDetailMax = 0.003;
  return parameters;
}

// Still periods of one sensor; a failed detection leaves the list empty.
std::vector<StillPeriod> SensorStillPeriods(const SensorData& data, monitors::Location location, double sampleRate,
                                            std::shared_ptr<H5::H5File> detailsFile, const std::string& prefix) {
  // Only a Message is caught; other exceptions pass through. Because a failure ends here as an
  // empty list, the second sensor is still searched after the first has failed, and
  // IPoseCalibration raises MISSING_STILL_PERIOD afterwards.
  std::vector<StillPeriod> periods;
  try {
    DetectStillPeriods(data.accelerometer, data.gyroscope, sampleRate, periods, PoseParameters(), detailsFile, prefix);
  } catch (Message& message) {
    QUMO_LOG_ERROR << "Error detecting still period for " << monitors::GetLocationString(location);
    message.WriteToHDF(detailsFile);
    // The detector fills the list by reference, so whatever it added before throwing is discarded.
    periods.clear();
  }
  return periods;
}

// Drops the first period that starts after the recording's middle and all
// after it: a calibration pose is held at the start.
void DropLatePeriods(std::vector<StillPeriod>& periods, long long samples) {
  // Integer division: 1001 samples give 500, so a period starting at 500 stays and one starting at
  // 501 goes. Only the start counts; a period that begins earlier and runs past the middle is kept
  // whole.
  const long long middle = samples / 2;
  const auto late = std::find_if(periods.begin(), periods.end(),
                                 [middle](const StillPeriod& p) { return static_cast<long long>(p.first) > middle; });
  periods.erase(late, periods.end());
}

// The list must not be empty, as front() is read unchecked. Only the first period is tested: at
// 128 Hz it may start at sample 7680 at the latest, while later periods may start beyond that.
void CheckEarlyStill(const std::vector<StillPeriod>& periods, double sampleRate, const std::string& location,
                     const std::string& joint) {
  AssertCondition(periods.front().first <= 60.0 * sampleRate, kPoseCalibrationName, MISSING_STILL_PERIOD,
                  "First still period is not at beginning of recording. (" + location + ") " + joint +
                      " angles will be unavailable.");
}

// The orientation must not turn by more than 5 degrees over the last 0.2 s of
// the period, or the pose was not yet held.
void CheckSettled(const arma::mat& orientation, const StillPeriod& period, double sampleRate,
                  const std::string& location, const std::string& separator) {
  // Truncated to whole samples: at 128 Hz 25.6 becomes 25, so a period ending at 1000 compares
  // rows 975 and 1000.
  const int k = static_cast<int>(0.2 * sampleRate);
  const int last = period.last;
  // A common period shorter than k that starts at the recording's first sample
  // has no row last - k; compare from the first row instead.
  const int from = std::max(last - k, 0);
  // Has to precede the row reads below. With last in range, from lies between 0 and last, so this
  // one check covers both rows.
  AssertCondition(last >= 0 && static_cast<arma::uword>(last) < orientation.n_rows, kPoseCalibrationName,
                  MISSING_STILL_PERIOD, "The orientation of the " + location + " sensor is shorter than its signals.");
  const double angle = CalculateTotalAngle(orientation.row(static_cast<arma::uword>(from)),
                                           orientation.row(static_cast<arma::uword>(last)), false)(0);
  // Exactly 5 degrees passes, and so does a NaN angle, for which the comparison is false.
  AssertCondition(!(angle > 5.0), kPoseCalibrationName, MISSING_STILL_PERIOD,
                  "Orientation near the end of the still period is changing too much (" +
                      NumberToString("%5.3f", angle) + " deg from " + NumberToString("%5.3f", from) + " to " +
                      NumberToString("%d", last) + separator + location);
}

}  // namespace

// Walks both lists once with an index each, which needs each list in time order and free of
// overlaps. Proximal 0-100 and 200-300 against distal 50-250 give 50-100 and 200-250. Ends are
// inclusive, so periods that share a single sample still yield a period of one sample.
std::vector<StillPeriod> CommonStillPeriods(const std::vector<StillPeriod>& proximal,
                                            const std::vector<StillPeriod>& distal) {
  std::vector<StillPeriod> common;
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < proximal.size() && j < distal.size()) {
    const StillPeriod& p = proximal[i];
    const StillPeriod& d = distal[j];
    if (p.last < d.first) {
      ++i;
    } else if (d.last < p.first) {
      ++j;
    } else {
      common.push_back({std::max(p.first, d.first), std::min(p.last, d.last)});
      // The period that ends first can meet nothing further; the other may still overlap its
      // successor, so it stays.
      if (p.last <= d.last) {
        ++i;
      } else {
        ++j;
      }
    }
  }
  return common;
}

std::size_t LongestStillPeriod(const std::vector<StillPeriod>& periods) {
  std::size_t longest = 0;
  for (std::size_t i = 1; i < periods.size(); ++i) {
    // Strictly greater, so a tie keeps the earlier index. The difference is one less than the
    // sample count for every period, which leaves the ranking unchanged.
    if (periods[i].last - periods[i].first > periods[longest].last - periods[longest].first) {
      longest = i;
    }
  }
  return longest;
}

// Needs first <= last and last within the rows. Without the sign flip, rows (1,0,0,0) and
// (-1,0,0,0), the same rotation, would sum to zero; with it their mean is (1,0,0,0).
arma::vec MeanOrientation(const arma::mat& orientation, arma::uword first, arma::uword last) {
  const arma::rowvec reference = orientation.row(first).head(4);
  arma::vec sum = arma::zeros<arma::vec>(4);
  for (arma::uword i = first; i <= last; ++i) {
    arma::rowvec q = orientation.row(i).head(4);
    if (arma::dot(q, reference) < 0.0) {
      q = -q;
    }
    sum += q.t();
  }
  return sum / static_cast<double>(last - first + 1);
}

// The four output vectors are handed on only in the last two calls, so a failed check before them
// leaves all four untouched.
void IPoseCalibration(const JointInfo& info, const SensorData& dataProximal, const SensorData& dataDistal,
                      bool alternativeSensorLocations, double sampleRate, std::shared_ptr<H5::H5File> /*outputFile*/,
                      arma::vec& qEarthLabProximal, arma::vec& qSegmentSensorProximal, arma::vec& qEarthLabDistal,
                      arma::vec& qSegmentSensorDistal, std::shared_ptr<H5::H5File> detailsFile) {
  const std::string joint = JointToStr(info.joint);
  const std::string group = std::string("/Processed/Joint Angles/") + joint;
  const std::string proximalName = monitors::GetLocationString(info.proximal);
  const std::string distalName = monitors::GetLocationString(info.distal);

  std::vector<StillPeriod> proximal =
      SensorStillPeriods(dataProximal, info.proximal, sampleRate, detailsFile, group + "/Proximal/");
  std::vector<StillPeriod> distal =
      SensorStillPeriods(dataDistal, info.distal, sampleRate, detailsFile, group + "/Distal/");

  // The proximal record's length sets the middle for both lists.
  const auto samples = static_cast<long long>(dataProximal.accelerometer.n_rows);
  DropLatePeriods(proximal, samples);
  DropLatePeriods(distal, samples);

  // Both emptiness checks must come before CheckEarlyStill, which reads the first element.
  AssertCondition(!proximal.empty(), kPoseCalibrationName, MISSING_STILL_PERIOD,
                  "Unable to find still period in " + proximalName + ") " + joint + " angles will be unavailable.");
  AssertCondition(!distal.empty(), kPoseCalibrationName, MISSING_STILL_PERIOD,
                  "Unable to find still period in " + distalName + ") " + joint + " angles will be unavailable.");
  CheckEarlyStill(proximal, sampleRate, proximalName, joint);
  CheckEarlyStill(distal, sampleRate, distalName, joint);

  for (const StillPeriod& p : proximal) {
    QUMO_LOG_INFO << "Prox Still Period: " << p.first << " to " << p.last;
  }
  for (const StillPeriod& p : distal) {
    QUMO_LOG_INFO << "Dist Still Period: " << p.first << " to " << p.last;
  }

  const std::vector<StillPeriod> common = CommonStillPeriods(proximal, distal);
  AssertCondition(!common.empty(), kPoseCalibrationName, MISSING_STILL_PERIOD,
                  "Unable to find overlapping still periods. " + joint + " angles will be unavailable.");
  for (const StillPeriod& p : common) {
    QUMO_LOG_INFO << "Still Period: " << p.first << " to " << p.last;
  }
  const StillPeriod chosen = common[LongestStillPeriod(common)];
  const DetailsGroup calibration(detailsFile, group);
  // Written before the settling checks, so the details file shows the chosen range even when one
  // of those fails.
  calibration.Attribute("Calibration Start", static_cast<double>(chosen.first));
  calibration.Attribute("Calibration End", static_cast<double>(chosen.last));

  // These calls also establish that the range's last row exists in each orientation matrix, which
  // MeanOrientation relies on below.
  CheckSettled(dataProximal.orientation, chosen, sampleRate, proximalName, ") for ");
  CheckSettled(dataDistal.orientation, chosen, sampleRate, distalName, ")for ");

  const auto first = static_cast<arma::uword>(chosen.first);
  const auto last = static_cast<arma::uword>(chosen.last);
  GetSensorToSegmentOrientation(MeanOrientation(dataProximal.orientation, first, last), info.proximal,
                                qEarthLabProximal, qSegmentSensorProximal, alternativeSensorLocations);
  GetSensorToSegmentOrientation(MeanOrientation(dataDistal.orientation, first, last), info.distal, qEarthLabDistal,
                                qSegmentSensorDistal, alternativeSensorLocations);
}

}  // namespace qumo::Kinovar

// Stages 1 and 2: the recording's length check and the upsampling of both
// feet's signals to the analyser's time base.
#include <string>

#include "foundation/message.h"
#include "foundation/scoped_log.h"
#include "foundation/units.h"
#include "gait/gait_track.h"
#include "hdf/details_group.h"
#include "numeric/resample.h"
#include "recording/monitor_set.h"

namespace qumo::gt {

// A duration exactly equal to the minimum passes, since the comparison is strict.
void GaitTrack::ValidateData() {
  static const std::string kFunctionName = "ValidateData(const std::string &filename)";
  const ScopedLog log(kFunctionName, ScopedLog::kOneBlank);
  if (monitorSet.GetDuration() < settings.minimumDuration) {
    Raise(kFunctionName, INSUFFICIENT_RECORDING_DURATION,
          "The gait analysis algorithm requires that the recording be at least 3 seconds in duration. This "
          "recording was shorter than 3 seconds.");
  }
}

// Raises both feet's signals by one common whole factor, then builds the time base they share. It
// sets epochDays and sampleRate, which the later stages use to index, integrate and time their
// results.
void GaitTrack::Upsample() {
  static const std::string kFunctionName = "qumo::gt::GaitTrack::Upsample()";
  const ScopedLog log(kFunctionName, ScopedLog::kOneBlank);
  const double rawRate = monitorSet.sampleRate;
  const int factor = UpsamplingFactor(targetSampleRate, rawRate);
  const arma::vec epochDaysRaw = monitorSet.GetEpochDays();
  const DetailsGroup upsample(detailsFile, detailsPrefix + "/Upsample");
  for (Foot& foot : feet) {
    const arma::mat accelerometer = monitorSet.GetSensorData(foot.location, monitors::Accelerometer);
    const arma::mat gyroscope = monitorSet.GetSensorData(foot.location, monitors::Gyroscope);
    foot.accelerometers = Resample(accelerometer, factor, 1);
    foot.gyroscopes = Resample(gyroscope, factor, 1);
    const DetailsGroup footGroup = upsample.Child(monitors::GetLocationString(foot.location));
    footGroup.Write("accelerometersRaw", accelerometer);
    footGroup.Write("gyroscopesRaw", gyroscope);
    upsample.Attribute("gravity", kGravity);
    upsample.Attribute("earthsField", settings.earthsField);
    upsample.Attribute("upsampleRate", static_cast<double>(factor));
    upsample.Write("epochDaysRaw", epochDaysRaw);
  }

  // The length is taken from the first foot alone, yet epochDays serves both, so the two feet must
  // have equally many samples. EstimateInitialVelocities asserts this row count for each foot.
  const std::uint32_t N = static_cast<std::uint32_t>(feet[0].accelerometers.n_rows);
  epochDays.set_size(N);
  if (N > 0) {
    const double e0 = epochDaysRaw(0);
    const double e1 = epochDaysRaw(epochDaysRaw.n_elem - 1);
    // The times are spread evenly between the first and last raw times: with e0 = 10, e1 = 11 and
    // N = 5 the spacing is 0.25, giving 10, 10.25, 10.5, 10.75 and 11. A single sample would
    // divide by zero, hence the separate case.
    const double spacing = N > 1 ? (e1 - e0) / static_cast<double>(N - 1) : 0.0;
    for (std::uint32_t i = 0; i + 1 < N; ++i) {
      epochDays(i) = spacing * i + e0;
    }
    // Assigned directly so that the last time equals the raw one exactly, without rounding from
    // the multiplication. With a single sample the loop does not run and this is the only value
    // set.
    epochDays(N - 1) = e1;
  }
  // This is the rate actually reached, which need not equal targetSampleRate because the factor is
  // an integer. A raw rate of 100 with a factor of 2 gives 200.
  sampleRate = factor * rawRate;

  const DetailsGroup root(detailsFile, detailsPrefix);
  root.Attribute("nSamples", static_cast<double>(N));
  upsample.Attribute("sampleRateRaw", rawRate);
  root.Attribute("sampleRate", sampleRate);
  root.Write("epochDays", epochDays);
  for (const Foot& foot : feet) {
    const DetailsGroup footGroup = upsample.Child(monitors::GetLocationString(foot.location));
    footGroup.Write("accelerometers", foot.accelerometers);
    footGroup.Write("gyroscopes", foot.gyroscopes);
  }
}

}  // namespace qumo::gt

/*
 * Turns rotations known in closed form into recordings that the gait analysers can read, and reads
 * their results back. Quaternions from AxisAngle and Compose become the orientation of a
 * MovingUnit, which OpenUnits writes beside two still feet and opens as a monitor set.
 * RegularStrides and EventsOnSamples supply matching stride events, first as sample indices and
 * then as epoch days. After an analysis, FindMetric and ReadBack give access to the metrics and
 * the files.
 */
#include "trunk_and_wrist_units.h"

#include <H5Cpp.h>

#include <cmath>

#include "recording/monitor_set.h"
#include "support/hdf_read_back.h"
#include "support/monitor_set_fixture.h"

namespace qumo::testing {

arma::rowvec AxisAngle(const arma::vec& axis, double angle) {
  // The axis may have any length, as only its direction is used. A quarter turn about north gives
  // about (0.707, 0, 0.707, 0).
  const arma::vec unit = arma::normalise(axis);
  return {std::cos(angle / 2.0), std::sin(angle / 2.0) * unit(0), std::sin(angle / 2.0) * unit(1),
          std::sin(angle / 2.0) * unit(2)};
}

arma::rowvec Compose(const arma::rowvec& a, const arma::rowvec& b) {
  return {a(0) * b(0) - a(1) * b(1) - a(2) * b(2) - a(3) * b(3), a(0) * b(1) + a(1) * b(0) + a(2) * b(3) - a(3) * b(2),
          a(0) * b(2) - a(1) * b(3) + a(2) * b(0) + a(3) * b(1), a(0) * b(3) + a(1) * b(2) - a(2) * b(1) + a(3) * b(0)};
}

RecordingUnit MovingUnit(const std::string& caseId, const std::string& locationCode, const arma::mat& orientation,
                         const arma::mat& gyroscope) {
  // The unit's length comes from the orientation, so the gyroscope needs the same number of rows.
  RecordingUnit unit = StillUnit(caseId, locationCode, orientation.n_rows, kWriterSampleRate);
  unit.labelId = locationCode;
  unit.orientation = orientation;
  unit.gyroscope = gyroscope;
  return unit;
}

std::unique_ptr<GaitRun> OpenUnits(const std::vector<RecordingUnit>& units, std::size_t samples, bool details) {
  Recording recording = StillFeetRecording(samples, kWriterSampleRate);
  for (const RecordingUnit& unit : units) {
    recording.units.push_back(unit);
  }
  auto run = std::make_unique<GaitRun>();
  const auto input = WriteAndOpen(run->folder, "input.h5", recording);
  run->output = CreateFile(run->folder, "output.h5");
  if (details) {
    run->details = CreateFile(run->folder, "details.h5");
  }
  // Without a details file `run->details` is passed on as it was created, with no file assigned.
  run->monitorSet = std::make_unique<monitors::MonitorSet>(input, run->output, run->details);
  return run;
}

arma::umat RegularStrides(arma::uword first, arma::uword length, arma::uword count) {
  arma::umat strides(count, 4);
  for (arma::uword i = 0; i < count; ++i) {
    const arma::uword left = first + length * i;
    // With first 100 and length 128 the rows are 100, 164, 228, 292 and then 228, 292, 356, 420,
    // so consecutive rows share two steps. An odd length rounds the half stride down.
    strides.row(i) = arma::urowvec{left, left + length / 2, left + length, left + length + length / 2};
  }
  return strides;
}

arma::mat EventsOnSamples(const arma::vec& epochDays, const arma::umat& samples) {
  arma::mat events(samples.n_rows, samples.n_cols);
  for (arma::uword i = 0; i < samples.n_elem; ++i) {
    // One linear index serves both matrices because they have the same shape. Each sample must lie
    // within `epochDays`.
    events(i) = epochDays(samples(i));
  }
  return events;
}

const Metric* FindMetric(const std::vector<Metric>& metrics, int code, Metric::Location location) {
  for (const Metric& metric : metrics) {
    if (int(metric.code) == code && metric.location == location) {
      // Points into the caller's vector and is valid only while that vector is unchanged.
      return &metric;
    }
  }
  return nullptr;
}

H5::H5File ReadBack(const std::shared_ptr<H5::H5File>& file) {
  file->flush(H5F_SCOPE_GLOBAL);
  return OpenForReading(file->getFileName());
}

}  // namespace qumo::testing

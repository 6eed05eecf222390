// Units of known motion for the gait range-of-motion tests: orientation and
// gyroscope series built from rotations given in closed form, written with
// the test recording writer beside two still feet.
#pragma once

#include <armadillo>
#include <memory>
#include <string>
#include <vector>

#include "metrics/metric.h"
#include "support/gait_recording.h"
#include "support/recording_writer.h"

namespace qumo::testing {

// Metric location of the arm swing metrics, both wrists together.
constexpr int kWristsMetricLocation = 4;

// Earth axes: x east, y north.
inline const arma::vec kEast = {1.0, 0.0, 0.0};
inline const arma::vec kNorth = {0.0, 1.0, 0.0};

// Rotation by `angle` (rad) about the unit axis: scalar first.
arma::rowvec AxisAngle(const arma::vec& axis, double angle);
// Hamilton product a b (b applied first).
arma::rowvec Compose(const arma::rowvec& a, const arma::rowvec& b);

// The unit at that location code ("LUMBAR", "STERNUM", "LEFT_WRIST", ...)
// with these signals (N x 4 scalar-first orientation, N x 3 gyroscope).
RecordingUnit MovingUnit(const std::string& caseId, const std::string& locationCode, const arma::mat& orientation,
                         const arma::mat& gyroscope);

// Still feet plus the units, with an output file and (when asked) a details
// file.
std::unique_ptr<GaitRun> OpenUnits(const std::vector<RecordingUnit>& units, std::size_t samples, bool details = true);

// Stride pairs every `length` samples from `first`: left step, right step
// half a stride later, next left step, next right step.
arma::umat RegularStrides(arma::uword first, arma::uword length, arma::uword count);
// The epoch days of those samples, same shape.
arma::mat EventsOnSamples(const arma::vec& epochDays, const arma::umat& samples);
// The analyser's metric of that code and metric location, or null.
const Metric* FindMetric(const std::vector<Metric>& metrics, int code, Metric::Location location);

// The file as written so far, opened a second time for reading.
H5::H5File ReadBack(const std::shared_ptr<H5::H5File>& file);

}  // namespace qumo::testing

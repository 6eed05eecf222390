// Removal of slowly varying accelerometer and gyroscope offsets of one sensor,
// estimated in the stretches where it lay still and carried as straight lines
// between them.
#pragma once

#include <armadillo>

namespace qumo {

// `acc` (m/s2) and `gyro` (rad/s), N x 3 each with the same N >= 1, are
// corrected in place. Samples are still where the smoothed magnitudes are near
// gravity (0.9 to 1.1 times kRoundedGravity) and near zero rotation and
// the signals are quiet; runs of still samples longer than 1 s (after their
// ends are moved inward while the rotation still falls) are the still
// periods, whose first and last indices (inclusive) are returned in
// `iQuietStart` and `iQuietStop`. In each period the accelerometer offset is
// the per-axis median minus gravity along that median, the gyroscope offset
// the median; the first period's offset also covers the samples before it,
// the last one's the samples after it, and offsets are interpolated linearly
// between periods. Without a still period nothing changes.
//
// Throws INVALID_ARGUMENT for other shapes, INVALID_OBJECT for a still
// period whose median acceleration is zero, INVALID_FILE when a median is not
// finite, and KERNEL_FILTER_CUTOFF_FREQUENCY_TOO_LOW when the signals are
// shorter than the smoothing kernels.
void RemoveBiases(arma::mat& acc, arma::mat& gyro, double sampleRate, arma::uvec& iQuietStart, arma::uvec& iQuietStop);

}  // namespace qumo

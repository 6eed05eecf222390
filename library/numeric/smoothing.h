// Signal conditioners of the lumbar gait detectors: Savitzky-Golay smoothing
// with polynomial fits at both ends, Gaussian smoothing with renormalised
// edges, and an envelope detector marking where the Hilbert envelope of a
// signal stays above an adaptive threshold. Each records its intermediate
// results as data sets prefix + "/" + name in the details file; an empty
// handle writes nothing.
#pragma once

#include <armadillo>
#include <memory>
#include <string>

namespace H5 {
class H5File;
}

namespace qumo {

// x smoothed by least-squares polynomials of degree `order` over frames of
// `length` samples (odd, above `order`); the first and last length/2 samples
// are the fits of the first and last frame. Writes "/V", "/Q", "/R", "/B",
// "/yCenter" and "/y". An even length, an order outside 0 ... length - 1 or a
// signal shorter than one frame throws INVALID_ARGUMENT before anything is
// written.
arma::vec SavitzkyGolay(const arma::vec& x, int order, int length, std::shared_ptr<H5::H5File> detailsFile,
                        std::string detailsPrefix);

// x smoothed with a Gaussian kernel of windowLength samples and standard
// deviation windowLength/5 (integer division); for an even length the window
// holds one more sample before each output than after. Outputs whose window
// reaches past an end are divided by the weight that met data, so a constant
// stays constant. Writes the normalised kernel to "/h". A window below 5
// samples (no spread) throws INVALID_ARGUMENT.
arma::vec SmoothGaussian(const arma::vec& x, int windowLength, std::shared_ptr<H5::H5File> detailsFile,
                         std::string detailsPrefix);

// 1 where a window of duration + 1 samples of the smoothed, centred and
// scaled Hilbert envelope lies wholly above an adaptive threshold (marked at
// the window's first sample), else 0; N + smoothWindow - 1 values. With
// padToPowerOfTwo the signal is continued circularly to a power of two
// before the transform. useFftWrappers selects the library's own transform
// pair (the same values to rounding); without it a power-of-two length is
// transformed in place, in one buffer. Throws INVALID_ARGUMENT for an empty signal, a duration
// or smoothing window not below N, a smoothing window below 1, a transform of
// fewer than 7 samples, and in padded mode a length one below a power of two.
arma::vec HilbertEnvelope(const arma::vec& x, int smoothWindow, int duration, std::shared_ptr<H5::H5File> detailsFile,
                          std::string detailsPrefix, bool padToPowerOfTwo, bool useFftWrappers);

}  // namespace qumo

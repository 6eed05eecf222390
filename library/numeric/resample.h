// Changing the sample rate of signals: linear interpolation at any rate ratio,
// rational resampling by zero stuffing and the centred windowed-sinc low-pass
// (for short signals and small factors), and polyphase rational resampling
// with a least-squares Kaiser-windowed filter and edge extension (for long
// signals). Matrices are resampled column by column.
#pragma once

#include <armadillo>
#include <memory>
#include <string>

namespace H5 {
class H5File;
}

namespace qumo {

// Linear interpolation of (positions, values) at ascending queryPositions,
// in one forward walk: queries before the first position, beyond the last,
// NaN queries and every query after one of those give NaN, as does every
// query when there are fewer than two positions. values and positions must
// have the same length (INVALID_ARGUMENT otherwise).
arma::vec LinearInterpolate(const arma::vec& values, const arma::vec& positions, const arma::vec& queryPositions);

// x at inputRate (Hz) linearly interpolated at outputRate (Hz): output j lies
// at input time j * inputRate / outputRate; nothing is filtered. Empty x and
// rates that are not positive and finite throw INVALID_ARGUMENT.
arma::vec ResampleLinear(const arma::vec& x, double inputRate, double outputRate);

// x resampled by iUpsample / iDownsample: zero stuffing, the centred
// windowed-sinc low-pass, then every iDownsample-th sample. Throws
// INVALID_ARGUMENT for factors that are not positive or an empty x, and
// INVALID_OBJECT when x is too short for one output sample.
arma::vec Resample(const arma::vec& x, int iUpsample, int iDownsample);
// The same for one column of a matrix, read in place: the same sums as on
// its copy.
arma::vec Resample(const arma::subview_col<double>& x, int iUpsample, int iDownsample);
arma::mat Resample(const arma::mat& X, int iUpsample, int iDownsample);
// Resample(x, 1, iDownsample) with the low-pass computed at the kept samples
// only: the same values up to rounding, as Resample sums long filters by FFT.
// Throws as Resample does, under this function's name.
arma::vec Decimate(const arma::subview_col<double>& x, int iDownsample);

// Polyphase resampling of every column of X by iUpsample / iDownsample, with
// each column extended by its first and last sample so the ends keep their
// level; output j lies at input time j * iDownsample / iUpsample and there
// are ceil(rows * iUpsample / iDownsample) outputs. The filter taps ("h"),
// the phase matrix ("H"), its padding ("npad" attribute), the output ("y")
// and the input ("x") are written under detailsPrefix in detailsFile (an
// empty handle writes nothing). Equal factors return X unchanged. Throws
// INVALID_ARGUMENT for factors that are not positive and for a signal
// shorter than one phase of the filter.
arma::mat ResamplePolyphase(const arma::mat& X, int iUpsample, int iDownsample, std::shared_ptr<H5::H5File> detailsFile,
                            const std::string& detailsPrefix);
// The same of a view (a recording's signal read in place, one column or
// several), without details.
arma::mat ResamplePolyphase(const arma::subview<double>& X, int iUpsample, int iDownsample);

}  // namespace qumo

// The 3 s windows of gait sequence detector A on its 100 Hz signals: window i
// covers the 300 samples 150 i - 150 ... 150 i + 149, zeros where it leaves
// the signal, so consecutive windows overlap by half.
#pragma once

#include <armadillo>
#include <vector>

namespace qumo {

// Samples per window and between window starts.
constexpr arma::uword kGaitWindowLength = 300;
constexpr arma::uword kGaitWindowHop = 150;

// Windows needed to cover `samples` samples: ceil(samples / 150).
arma::uword GaitWindowCount(arma::uword samples);

// Window i of x, zero-padded where it leaves x.
arma::vec GaitWindow(const arma::vec& x, arma::uword i);

// The walking mask (1 walking, 0 not) over the samples of `vertical`
// (vertical acceleration, g): every window of `windows` marks its own samples,
// clipped to the signal. A full window whose first and last 100 samples
// differ in mean vertical acceleration by `postureTolerance` or more (a
// change of posture) marks nothing; a clipped window is marked untested.
arma::uvec MarkGaitWindows(const std::vector<arma::uword>& windows, const arma::vec& vertical, double postureTolerance);

}  // namespace qumo

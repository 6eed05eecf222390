/*
 * Feeds StreamingFIR one sample at a time and compares it with filt over the whole series, then
 * checks its reset and its refusal of empty taps.
 */
#include "numeric/streaming_fir.h"

#include <gtest/gtest.h>

#include "foundation/message.h"
#include "numeric/iir_filter.h"
#include "support/expect_near.h"

namespace qumo {
namespace {

TEST(StreamingFIR, StepsEqualTheCausalFilterOverTheWholeSeries) {
  arma::arma_rng::set_seed(11);
  for (const arma::uword taps : {2u, 7u, 65u}) {
    const arma::vec b = arma::randn<arma::vec>(taps);
    const arma::vec x = arma::randn<arma::vec>(500);
    // A zero state of taps - 1 values starts filt from rest, like a new StreamingFIR.
    arma::vec zi = arma::zeros<arma::vec>(taps - 1);
    const arma::vec expected = filt(b, arma::vec{1.0}, x, zi);
    StreamingFIR filter(b);
    arma::vec streamed(x.n_elem);
    for (arma::uword i = 0; i < x.n_elem; ++i) {
      streamed(i) = filter.Step(x(i));
    }
    testing::ExpectNear(streamed, expected, 1e-12);
  }
}

TEST(StreamingFIR, ResetReturnsToTheZeroState) {
  StreamingFIR filter(arma::vec{0.5, 0.25, 0.25});
  filter.Step(4.0);
  filter.Step(8.0);
  filter.Reset();
  // 0.5 * 2 = 1; a remembered 8 would add 0.25 * 8 = 2.
  EXPECT_EQ(filter.Step(2.0), 1.0);
  EXPECT_EQ(filter.Step(0.0), 0.5);
}

TEST(StreamingFIR, NoTapsAreRefused) { EXPECT_THROW(StreamingFIR(arma::vec()), Message); }

}  // namespace
}  // namespace qumo

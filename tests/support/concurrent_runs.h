// Runs of one computation on many threads at once, against the same runs
// made one at a time. The library's results must not depend on what other
// threads compute meanwhile: the real-time engines run on whatever thread a
// host (or the Java binding) gives them, and a host's own linear algebra
// runs beside them on the same BLAS and LAPACK.
#pragma once

#include <functional>
#include <vector>

namespace qumo::testing {

// The numbers one run gives, compared bit for bit: a result that differs in
// its last bit is a different result.
using RunNumbers = std::vector<double>;

// Runs job(0) .. job(jobs - 1) one after another on the calling thread, then,
// `rounds` times, all of them at once, each on a thread of its own, released
// together. Returns how many of the concurrent runs gave numbers other than
// the same job alone. A job must depend on its index only.
int ConcurrentRunsThatDiffer(int jobs, int rounds, const std::function<RunNumbers(int)>& job);

// A host's own linear algebra: the sum of `count` products of two 80 x 80
// matrices drawn from `seed`. One wrong product changes the sum.
RunNumbers HostProducts(int seed, int count);

}  // namespace qumo::testing

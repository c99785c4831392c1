// Helpers of the benchmarks that compare two sides in one run: each side is
// timed over a batch of calls, the sides taking turns batch by batch.
#pragma once

#include <chrono>

// Runs fn n times and returns the seconds it took.
template <int n, typename Fn>
double TimeBatch(Fn&& fn) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < n; i++)
        fn();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

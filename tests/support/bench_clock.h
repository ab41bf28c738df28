// The mean wall time of one pass of a benchmark's loop, kept for the ratio the benchmark prints at
// its end beside its limit (the framework's own figures cannot be read back after the run).
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>

struct benchClock_t {
    std::chrono::steady_clock::time_point begin = std::chrono::steady_clock::now();

    // Stores the time since the clock was made, per iteration of the state's loop.
    void Stop(const benchmark::State &state, double *seconds) const {
        std::chrono::duration<double> took = std::chrono::steady_clock::now() - begin;
        if (state.iterations()) *seconds = took.count() / (double)state.iterations();
    }
};

// CPU time of the calling thread, for tests that compare the cost of two
// inputs in one process (a ratio, never a wall-clock limit).
#pragma once

#include <time.h>

#include <algorithm>
#include <cstdint>
#include <limits>

namespace orvane_test {

inline std::int64_t threadCpuNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + static_cast<std::int64_t>(now.tv_nsec);
}

// CPU time of one call of `call`, in nanoseconds: each of five rounds repeats
// the call until it has taken `roundNanoseconds` or more, and the cheapest
// round counts (the first call of a round may still pay for page faults).
template <class Call>
double cheapestCallNanoseconds(Call&& call, std::int64_t roundNanoseconds)
{
    constexpr int kRounds = 5;
    double best = std::numeric_limits<double>::infinity();
    for (int round = 0; round < kRounds; ++round) {
        const std::int64_t start = threadCpuNanoseconds();
        std::int64_t elapsed = 0;
        int calls = 0;
        do {
            call();
            ++calls;
            elapsed = threadCpuNanoseconds() - start;
        } while (elapsed < roundNanoseconds);
        best = std::min(best, static_cast<double>(elapsed) / calls);
    }
    return best;
}

} // namespace orvane_test

// CPU time of the calling thread, for tests that compare the cost of two
// inputs in one process (a ratio, never a wall-clock limit).
#pragma once

#include <time.h>

#include <cstdint>

namespace orvane_test {

inline std::int64_t threadCpuNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + static_cast<std::int64_t>(now.tv_nsec);
}

} // namespace orvane_test

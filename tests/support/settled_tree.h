#pragma once

#include <chrono>
#include <ctime>
#include <thread>

namespace kelvane::testing {

/// Returns once every change made to the file system so far lies in an earlier tick of the clock that stamps the
/// changes: a folder listed from then on has settled (the read-ahead takes it with no further margin).
inline void SettleTree()
{
    struct timespec now { };
    ::clock_gettime(CLOCK_REALTIME, &now);
    for (;;) {
        struct timespec coarse { };
        ::clock_gettime(CLOCK_REALTIME_COARSE, &coarse);
        if (coarse.tv_sec > now.tv_sec || (coarse.tv_sec == now.tv_sec && coarse.tv_nsec > now.tv_nsec))
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace kelvane::testing

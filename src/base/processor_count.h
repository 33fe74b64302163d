#pragma once

#include <algorithm>
#include <sched.h>
#include <thread>

namespace kelvane {

/// The processors this process may run on (its affinity: all of them unless taskset or a cpuset narrows it), at
/// least 1.
inline int UsableProcessorCount()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof(allowed), &allowed) == 0 && CPU_COUNT(&allowed) > 0)
        return CPU_COUNT(&allowed);
    return static_cast<int>(std::max(std::thread::hardware_concurrency(), 1u));
}

} // namespace kelvane

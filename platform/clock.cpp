/*
 * Turns the kernel's boot clock, which keeps running through suspend, into a wrapping 32-bit count
 * of whole milliseconds.
 */
#include "platform/clock.h"

#include <time.h>

namespace platform {

std::uint32_t TickCount() {
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    const std::uint64_t ms = static_cast<std::uint64_t>(ts.tv_sec) * 1000u +
                             static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
    return static_cast<std::uint32_t>(ms);
}

}  // namespace platform

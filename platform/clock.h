#pragma once

#include <cstdint>

namespace platform {

// Milliseconds since the machine started, as an unsigned 32-bit value that
// wraps after about 49.7 days.
std::uint32_t TickCount();

}  // namespace platform

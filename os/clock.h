// The system's millisecond tick and a plain sleep, in the shape of the
// Windows kernel calls, for waits that poll.
#ifndef VORNE_OS_CLOCK_H
#define VORNE_OS_CLOCK_H

#include <cstdint>

namespace vorne {

// Milliseconds since an arbitrary start, kept to 32 bits: the count wraps
// to 0 after about 49.7 days, so callers measure with unsigned differences.
std::uint32_t GetTickCount() noexcept;

// Blocks the calling thread for at least `ms` milliseconds; 0 only gives up
// the rest of the time slice.
void Sleep(std::uint32_t ms) noexcept;

// The system's own tick and sleep (the backend's); GetTickCount and Sleep
// call them unless a test has put stand-ins in their place
// (clock_seam.h).
std::uint32_t SystemTickCount() noexcept;
void SystemSleep(std::uint32_t ms) noexcept;

}  // namespace vorne

#endif

// For tests only: stand-ins for the tick and the sleep. Nothing in the
// module includes this but the clock itself.
#ifndef VORNE_OS_CLOCK_SEAM_H
#define VORNE_OS_CLOCK_SEAM_H

#include <cstdint>

namespace vorne {

// Where GetTickCount reads its ticks. Replaceable so that a test can run a
// wait across the 32-bit wrap; null restores the system's tick.
using TickSource = std::uint32_t (*)();

// Installs `source` and returns the one it replaces (null for the system's).
TickSource SetTickSource(TickSource source) noexcept;

// Where Sleep goes instead of the system's sleep, so that a test can run
// waits on a clock of its own; null restores the system's sleep.
using SleepSink = void (*)(std::uint32_t ms);

// Installs `sink` and returns the one it replaces (null for the system's).
SleepSink SetSleepSink(SleepSink sink) noexcept;

}  // namespace vorne

#endif

#pragma once
// How the console's 32 KB of RAM is shared out. The chip's linker script
// reserves these sizes; the desktop board gives the collector the same heap
// by default so that collections happen as often as on the device.
#include <cstddef>

namespace budget {
constexpr std::size_t ramBytes = 32 * 1024;
constexpr std::size_t heapBytes = 16 * 1024;
constexpr std::size_t stackBytes = 4 * 1024;
// The chip's code that runs from RAM (its row loop, the text drawing),
// copied at start-up.
constexpr std::size_t ramCodeBytes = 2816;
}  // namespace budget

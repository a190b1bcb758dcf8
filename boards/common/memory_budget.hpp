#pragma once
// How the console's 32 KB of RAM is shared out. The chip's linker script
// reserves these sizes; the desktop board gives the collector the same heap
// by default so that collections happen as often as on the device.
#include <cstddef>

namespace budget {
constexpr std::size_t ramBytes = 32 * 1024;
constexpr std::size_t heapBytes = 16 * 1024;
// The deepest use seen on a painted stack (soak runs of thousands of frames,
// and one that presses every button and opens the menu) is under 800 bytes:
// 3 KB leaves almost four times that.
constexpr std::size_t stackBytes = 3 * 1024;
// The chip's code that runs from RAM (its row loop, the text drawing, the
// palette, the allocator's fast path, the string joins), copied at start-up.
constexpr std::size_t ramCodeBytes = 3840;
// Everything below the heap: the stack, the code in RAM, static data.
constexpr std::size_t belowHeapBytes = 8 * 1024;
}  // namespace budget

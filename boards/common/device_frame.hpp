#pragma once
// How long the console takes for one frame of the demo: the firmware's pass
// in core cycles at 48 MHz, as the emulator's cycle model counts it (the
// golden count of the FrameCycles test, flash model prefetch, a steady pass
// after the start-up). The desktop window and the web page pace to it by
// default; the test checks this count against its golden table, so a change
// of the firmware that moves one moves the other.
#include <cstdint>

namespace device {

constexpr std::uint64_t coreHz = 48'000'000;
constexpr std::uint64_t frameCycles = 587'944;
// 12,248,833 ns: about 81.6 frames a second.
constexpr std::uint64_t framePeriodNs = frameCycles * 1'000'000'000 / coreHz;

}  // namespace device

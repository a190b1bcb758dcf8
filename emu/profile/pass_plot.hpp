#pragma once
// Cycles of each pass as a self-contained SVG plot: pass on x, cycles on the
// left axis, the same in ms of device time at 48 MHz on the right, and the
// passes in which something happened (a button pressed, a reset) marked
// with what it was. A pass far above the others (the first, which starts the
// console up) is drawn clipped at the top with its figure written there.
#include <cstdint>
#include <string>
#include <vector>

namespace emu {

constexpr double deviceHz = 48'000'000.0;

std::string passPlotSvg(const std::vector<std::uint64_t>& cycles, const std::vector<std::string>& events,
                        const std::string& title);

}  // namespace emu

#pragma once
// The hottest functions, instruction by instruction: address, disassembly
// (Capstone), source line (DWARF), times run, taken branches, cycles, with
// the function's hottest instructions marked. Functions by self cycles,
// largest first; within each, the instructions that ran, in address order.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "emu/image/firmware_image.hpp"
#include "line_table.hpp"
#include "profiler.hpp"

namespace emu {

// The bytes of code at [address, address + size) as the run left them.
using CodeReader = std::function<std::vector<std::uint8_t>(std::uint32_t address, std::uint32_t size)>;

struct ListingOptions {
    std::size_t functions = 8;
    // Counts are per instruction (the own core) or per translated block,
    // at its first instruction (the Unicorn core).
    bool perInstruction = true;
};

std::string hotListing(const Profiler& profile, const SymbolTable& symbols, const CodeReader& code,
                       const LineTable& lines, const ListingOptions& options = {});

}  // namespace emu

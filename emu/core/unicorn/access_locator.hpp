#pragma once
// Which instruction of a block made a memory access. The CPU core reports a
// faulting or device access with the PC at the start of the block, but with
// the registers as they are just before the access; so the first load or
// store of the block whose effective address, computed from those
// registers, covers the address is the one.
#include <array>
#include <cstdint>
#include <optional>

namespace emu {

struct LocatedAccess {
    std::uint32_t pc;       // address of the instruction
    std::uint32_t address;  // first byte it accesses
    std::uint32_t size;     // bytes (4 per register for LDM/STM/PUSH/POP)
    bool write;
    std::uint32_t inputs = 0;  // registers the address comes from (bit n = rn)
};

// Registers an instruction writes (bit n = rn; bit 13 SP, 14 LR, 15 PC).
std::uint32_t registersWritten(std::uint16_t first, std::uint16_t second);

// Decodes the loads and stores of one instruction at pc with registers r
// (r[13] = SP, r[15] unused). Nothing for other instructions.
std::optional<LocatedAccess> accessOf(std::uint16_t hw, std::uint32_t pc, const std::array<std::uint32_t, 16>& r);

// Walks the block of size bytes at blockAddress (code points at its first
// byte) for the access that covers address. An instruction before the
// faulting one only seems to cover it when it or a later one changed its
// address registers since (had it made the access, it would have been the
// one reported); so the first covering instruction whose address registers
// nothing rewrites before the last covering one is the one.
std::optional<LocatedAccess> locateAccess(const std::uint8_t* code, std::uint32_t blockAddress, std::uint32_t size,
                                          const std::array<std::uint32_t, 16>& r, std::uint32_t address);

}  // namespace emu

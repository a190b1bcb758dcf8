#pragma once
// A 32-bit value as the emulator's messages show addresses and words: 0x and
// eight upper-case hex digits.
#include <cstdint>
#include <cstdio>
#include <string>

namespace emu {

inline std::string hex(std::uint32_t v) {
    char t[16];
    std::snprintf(t, sizeof t, "0x%08X", v);
    return t;
}

}  // namespace emu

#pragma once
// A data watchpoint: the bytes it covers and the accesses it stops at.
#include <cstdint>

namespace emu {

enum class WatchKind : std::uint8_t { read, write, access };

struct Watchpoint {
    std::uint32_t address = 0;
    std::uint32_t size = 1;
    WatchKind kind = WatchKind::write;

    // An access of this kind to address is one the watchpoint stops at.
    bool covers(std::uint32_t a, bool write) const {
        return a - address < size && (kind == WatchKind::access || (kind == WatchKind::write) == write);
    }
};

}  // namespace emu

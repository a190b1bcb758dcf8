#pragma once
// Loads and stores of 1, 2 or 4 bytes of the host's copy of the memories
// (little-endian, as the target; the host is too).
#include <cstdint>
#include <cstring>

namespace emu::own {

inline std::uint32_t readLe(const std::uint8_t* p, unsigned size) {
    if (size == 4) {
        std::uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
    if (size == 2) {
        std::uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }
    return *p;
}

inline void writeLe(std::uint8_t* p, unsigned size, std::uint32_t v) {
    if (size == 4) {
        std::memcpy(p, &v, 4);
    } else if (size == 2) {
        const auto h = static_cast<std::uint16_t>(v);
        std::memcpy(p, &h, 2);
    } else {
        *p = static_cast<std::uint8_t>(v);
    }
}

}  // namespace emu::own

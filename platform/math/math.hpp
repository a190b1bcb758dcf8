#pragma once
// The library's table-driven cosine.
#include <cstdint>

class Math {
public:
    // A quarter wave: entry i is 255 * cos(i * pi / 510), rounded to nearest
    // (entry 170, exactly 127.5, rounds up to 128).
    static const std::uint8_t cosTable[256];

    // Cosine of a fixed-point angle in radians (raw value, 8 fraction bits);
    // the result is a raw fixed-point value from -255 to 255. 326/512 is close
    // to 2/pi, so the step count I has 1024 steps per turn.
    static std::int32_t cos(std::int32_t x);
};

#pragma once
// Wrapping 32-bit arithmetic with defined behaviour: every operation is done on
// unsigned values and converted back, so overflow wraps modulo 2^32 instead of
// being undefined.
#include <cstdint>

namespace wrap {

constexpr std::int32_t add(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
constexpr std::int32_t sub(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}
constexpr std::int32_t mul(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}
constexpr std::int32_t neg(std::int32_t a) {
    return static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(a));
}
// Left shift of the two's-complement bit pattern (a signed left shift of a
// negative value is only defined from C++20 on; this spells the intent out).
constexpr std::int32_t shl(std::int32_t a, int n) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) << n);
}
// Arithmetic shift right (C++20 defines >> on negative values as arithmetic).
constexpr std::int32_t sar(std::int32_t a, int n) { return a >> n; }
// Low 32 bits of a 64-bit value as a signed integer.
constexpr std::int32_t low32(std::int64_t v) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(v)));
}
// Quotient truncated toward zero that never traps: x / 0 is 0 and
// INT32_MIN / -1 wraps to INT32_MIN.
constexpr std::int32_t div(std::int32_t a, std::int32_t b) {
    if (b == 0) return 0;
    if (b == -1) return neg(a);
    return a / b;
}
// Remainder with the sign of the dividend that never traps: x % 0 is x.
constexpr std::int32_t rem(std::int32_t a, std::int32_t b) {
    if (b == 0) return a;
    if (b == -1) return 0;
    return a % b;
}

}  // namespace wrap

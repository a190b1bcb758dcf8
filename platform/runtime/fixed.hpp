#pragma once
// Fixed-point numbers: a signed 32-bit raw value with 8 fraction bits (1.0 = 256).
#include <compare>
#include <cstdint>

#include "runtime/wrap.hpp"

class Fixed {
public:
    static constexpr int fractionBits = 8;
    static constexpr std::int32_t one = 1 << fractionBits;

    constexpr Fixed() = default;
    // The integer n becomes n * 256, a wrapping shift left by 8.
    constexpr Fixed(std::int32_t n) : raw_(wrap::shl(n, fractionBits)) {}

    static constexpr Fixed fromRaw(std::int32_t raw) {
        Fixed f;
        f.raw_ = raw;
        return f;
    }
    constexpr std::int32_t raw() const { return raw_; }
    // Arithmetic shift right by 8: rounds toward minus infinity.
    constexpr std::int32_t toInt() const { return raw_ >> fractionBits; }

    friend constexpr Fixed operator+(Fixed a, Fixed b) { return fromRaw(wrap::add(a.raw_, b.raw_)); }
    friend constexpr Fixed operator-(Fixed a, Fixed b) { return fromRaw(wrap::sub(a.raw_, b.raw_)); }
    friend constexpr Fixed operator-(Fixed a) { return fromRaw(wrap::neg(a.raw_)); }

    // Full signed product, shifted right arithmetically by 8, low 32 bits kept.
    friend constexpr Fixed operator*(Fixed a, Fixed b) {
        const std::int64_t p = static_cast<std::int64_t>(a.raw_) * static_cast<std::int64_t>(b.raw_);
        return fromRaw(wrap::low32(p >> fractionBits));
    }
    // a * 256 widened to 64 bits, divided by b truncating toward zero, low 32
    // bits kept. A division by zero does not trap: it yields 0.
    friend constexpr Fixed operator/(Fixed a, Fixed b) {
        if (b.raw_ == 0) return fromRaw(0);
        const std::int64_t n = static_cast<std::int64_t>(a.raw_) * one;
        return fromRaw(wrap::low32(n / b.raw_));
    }

    friend constexpr bool operator==(Fixed a, Fixed b) { return a.raw_ == b.raw_; }
    friend constexpr auto operator<=>(Fixed a, Fixed b) { return a.raw_ <=> b.raw_; }

private:
    std::int32_t raw_ = 0;
};

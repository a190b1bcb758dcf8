// The demo class's colour and span helpers: fixed-point absolute value,
// remainder and median, HSL to RGB565, and a run fill of an integer array.
#include "main.hpp"
#include "runtime/wrap.hpp"

Fixed Main::abs(Fixed x) {
    const std::int32_t sign = x.raw() >> 31;  // 0, or all ones when negative
    return Fixed::fromRaw(wrap::add(x.raw(), sign) ^ sign);
}

Fixed Main::mod(Fixed a, Fixed b) {
    // The fixed-point quotient (cut toward zero), rounded down to a whole
    // number; a division by zero yields 0 and so leaves a.
    const std::int32_t q = (a / b).toInt();
    return Fixed::fromRaw(wrap::sub(a.raw(), wrap::mul(b.raw(), q)));
}

Fixed Main::mid(Fixed a, Fixed b, Fixed c) {
    if (a < b) {
        if (c > b) return b;
        if (a >= c) return a;
        return c;
    }
    if (a <= c) return a;
    if (b >= c) return b;
    return c;
}

std::int32_t Main::mid(std::int32_t a, std::int32_t b, std::int32_t c) {
    std::int32_t lo = a, hi = b;
    if (lo > hi) {
        lo = b;
        hi = a;
    }
    if (hi > c) hi = c;
    return lo > hi ? lo : hi;
}

namespace {

// v * 255 / 256, rounded half up: a 0..1.0 fraction as a 0..255 channel.
std::int32_t channel(Fixed v) { return wrap::add(wrap::mul(v.raw(), 255), 128) >> 8; }

}  // namespace

std::int32_t Main::hsl(Fixed h, Fixed s, Fixed l) {
    const Fixed one = Fixed(1);
    const Fixed hue = mod(h, Fixed(360));
    const Fixed chroma = (one - abs(l + l - one)) * s;
    const Fixed sector = hue / Fixed(60);
    const Fixed second = (one - abs(mod(sector, Fixed(2)) - one)) * chroma;
    const Fixed offset = l - chroma / Fixed(2);

    const std::int32_t c = channel(chroma + offset);
    const std::int32_t x = channel(second + offset);
    const std::int32_t m = channel(offset);

    std::int32_t r, g, b;
    const std::int32_t deg = hue.raw();
    if (deg < Fixed(60).raw()) {
        r = c, g = x, b = m;
    } else if (deg < Fixed(120).raw()) {
        r = x, g = c, b = m;
    } else if (deg < Fixed(180).raw()) {
        r = m, g = c, b = x;
    } else if (deg < Fixed(240).raw()) {
        r = m, g = x, b = c;
    } else if (deg < Fixed(300).raw()) {
        r = x, g = m, b = c;
    } else {
        r = c, g = m, b = x;
    }
    // Nothing is masked: a channel outside 0..255 spills into its neighbours.
    return wrap::shl(r >> 3, 11) | wrap::shl(g >> 2, 5) | (b >> 3);
}

void Main::dorun(IntArray array, std::int32_t limit, std::int32_t from, std::int32_t to, std::int32_t value) {
    if (from < 0) from = 0;
    // limit - 1 in 64 bits, so that a limit of INT32_MIN stays "nothing".
    const std::int64_t last = to >= limit ? std::int64_t{limit} - 1 : std::int64_t{to};
    if (last < from) return;
    // last < INT32_MAX here, so the loop cannot wrap. An index past the
    // array's end is reported by the checked access and not stored.
    for (std::int32_t i = from; i <= last; ++i) array[i] = value;
}

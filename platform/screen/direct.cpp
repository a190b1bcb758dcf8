#include "screen/direct.hpp"

#include "lcd/bus.hpp"

std::int32_t Direct::width() const { return lcd::width; }
std::int32_t Direct::height() const { return lcd::height; }

void Direct::clear(std::int32_t colour) {
    // The address is (0, 0) between operations, and 38,720 pixels bring it
    // back there.
    lcd::writeIndex(lcd::reg::gram);
    const auto word = static_cast<std::uint32_t>(colour) & 0xFFFFu;
    for (int i = 0; i < lcd::pixels; ++i) lcd::writeData(word);
}

void Direct::fillRect(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, std::int32_t colour) {
    const std::int32_t x0 = x < 0 ? 0 : x;
    const std::int32_t y0 = y < 0 ? 0 : y;
    const std::int64_t x1 = std::int64_t{x} + w > lcd::width ? lcd::width : std::int64_t{x} + w;
    const std::int64_t y1 = std::int64_t{y} + h > lcd::height ? lcd::height : std::int64_t{y} + h;
    const auto word = static_cast<std::uint32_t>(colour) & 0xFFFFu;
    for (std::int32_t row = y0; row < y1; ++row) {
        lcd::setAddress(static_cast<std::uint32_t>(x0), static_cast<std::uint32_t>(row));
        lcd::writeIndex(lcd::reg::gram);
        for (std::int32_t col = x0; col < x1; ++col) lcd::writeData(word);
    }
    endDrawing();
}

void Direct::drawRowBits(std::int32_t x, std::int32_t y, std::uint32_t bits, std::int32_t colour) {
    const auto word = static_cast<std::uint32_t>(colour) & 0xFFFFu;
    // One address set per run of adjacent pixels; the address then moves
    // right by itself.
    for (std::int32_t c = 0; bits != 0;) {
        if ((bits & 1u) == 0) {
            bits >>= 1;
            ++c;
            continue;
        }
        std::int32_t start = wrap::add(x, c);
        std::int32_t run = 0;
        while (bits & 1u) {
            bits >>= 1;
            ++run;
        }
        c += run;
        std::int32_t end = wrap::add(start, run);  // exclusive
        if (start < 0) start = 0;
        if (end > lcd::width) end = lcd::width;
        if (start >= end) continue;
        lcd::setAddress(static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(y));
        lcd::writeIndex(lcd::reg::gram);
        for (std::int32_t i = start; i < end; ++i) lcd::writeData(word);
    }
}

void Direct::endDrawing() { lcd::setAddress(0, 0); }

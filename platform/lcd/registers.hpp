#pragma once
// The LCD controller as the console wires it: the panel's size, register
// indices, entry-mode bits and start-up values. The one home of these facts:
// the library drives the controller with them, its model (models/lcd)
// implements them.
#include <cstdint>

namespace lcd {

constexpr int width = 220;
constexpr int height = 176;
constexpr int pixels = width * height;

namespace reg {
constexpr std::uint16_t driverOutput = 0x01;
constexpr std::uint16_t entryMode = 0x03;
constexpr std::uint16_t displayControl = 0x07;
constexpr std::uint16_t addressRow = 0x20;     // row y, 0..175
constexpr std::uint16_t addressColumn = 0x21;  // column x, 0..219
constexpr std::uint16_t gram = 0x22;           // pixel data follows
constexpr std::uint16_t windowRowEnd = 0x36;
constexpr std::uint16_t windowRowStart = 0x37;
constexpr std::uint16_t windowColumnEnd = 0x38;
constexpr std::uint16_t windowColumnStart = 0x39;
}  // namespace reg

// Bits of the entry mode: AM chooses which address counter moves first (set:
// the column), ID1 and ID0 whether the column and the row count up.
namespace entry {
constexpr std::uint16_t columnFirst = 1u << 3;  // AM
constexpr std::uint16_t rowUp = 1u << 4;        // ID0
constexpr std::uint16_t columnUp = 1u << 5;     // ID1
}  // namespace entry

namespace value {
constexpr std::uint16_t driverOutput = 0x011C;
// Column first, both counting up: rows left to right, top to bottom.
constexpr std::uint16_t entryMode = 0x1000 | entry::columnFirst | entry::rowUp | entry::columnUp;
constexpr std::uint16_t displayOn = 0x1017;
}  // namespace value

}  // namespace lcd

#pragma once
// Register indices and start-up values of the LCD controller.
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

namespace value {
constexpr std::uint16_t driverOutput = 0x011C;
constexpr std::uint16_t entryMode = 0x1038;
constexpr std::uint16_t displayOn = 0x1017;
}  // namespace value

}  // namespace lcd

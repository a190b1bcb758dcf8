#pragma once
// The rules a flash image of the LPC11U68 must keep so that the boot ROM
// starts it and the program can run, in one place: the emulator's loader
// applies them to what it loads, the image tool (crossfade-image) to what
// the build makes and scripts/flash writes.
//
// The boot ROM runs the program in flash only if the first eight words of
// the vector table add up to 0 (mod 2^32); word 7 is kept for that. The
// other checks are of what the program needs at reset: a stack in the main
// RAM (the others are clocked off at reset), a reset vector into the
// image's code in Thumb state, a whole vector table.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace boot {

constexpr std::uint32_t flashBytes = 256 * 1024;
constexpr std::uint32_t vectorTableBytes = 48 * 4;  // 16 core exceptions and 32 interrupts
constexpr std::uint32_t checksumWord = 7;
// The initial stack pointer: a word-aligned address in SRAM0 or its end.
constexpr std::uint32_t ramBase = 0x1000'0000;
constexpr std::uint32_t ramBytes = 32 * 1024;
// The code-read-protection word; erased flash (0xFFFFFFFF) means none.
constexpr std::uint32_t crpAddress = 0x2FC;
constexpr std::uint32_t crpNone = 0xFFFF'FFFFu;

enum class Problem { none, tooLarge, tooSmall, stackPointer, resetNotThumb, resetOutside, checksum, protection };

struct Verdict {
    Problem problem = Problem::none;
    std::string message;  // what is wrong, without the file's name; empty when good
    bool good() const { return problem == Problem::none; }
};

// The little-endian word at address of flash holding image from address 0;
// bytes past the image's end read as erased flash (0xFF).
std::uint32_t word(std::span<const std::uint8_t> image, std::uint32_t address);
// The sum of words 0-7.
std::uint32_t vectorSum(std::span<const std::uint8_t> image);
// The value word 7 must hold so that words 0-7 add up to 0.
std::uint32_t vectorChecksum(std::span<const std::uint8_t> image);

// An image of this many bytes fits the flash.
Verdict checkSize(std::size_t bytes);
// Whether the boot ROM would start the image and the program could run: the
// first problem found. (The size is checked by checkSize.)
Verdict checkStart(std::span<const std::uint8_t> image);
// Whether writing the image into flash would turn on code read protection,
// which can lock the chip against reprogramming.
Verdict checkProtection(std::span<const std::uint8_t> image);

// "0x0000ABCD": addresses and words in the messages.
std::string hex(std::uint32_t value);

}  // namespace boot

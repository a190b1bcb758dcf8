/*
 * Checks a flash image against the start-up rules and returns the first broken one as a Verdict, a
 * default Verdict meaning good. The three checks are independent, and checkStart and
 * checkProtection read the image through word(), so missing bytes count as erased flash.
 */
#include "boot_rules.hpp"

#include <cstdio>

namespace boot {

std::string hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

std::uint32_t word(std::span<const std::uint8_t> image, std::uint32_t address) {
    std::uint32_t v = 0;
    for (std::uint32_t i = 0; i < 4; ++i) {
        // In 64 bits, so that an address near 2^32 does not wrap round to the image's first bytes.
        const std::uint64_t a = std::uint64_t{address} + i;
        const std::uint32_t byte = a < image.size() ? image[static_cast<std::size_t>(a)] : 0xFFu;
        v |= byte << (8 * i);
    }
    return v;
}

std::uint32_t vectorSum(std::span<const std::uint8_t> image) {
    std::uint32_t sum = 0;
    // Includes word 7, unlike vectorChecksum(), so a correct table gives 0.
    for (std::uint32_t i = 0; i <= checksumWord; ++i) sum += word(image, 4 * i);
    return sum;
}

std::uint32_t vectorChecksum(std::span<const std::uint8_t> image) {
    std::uint32_t sum = 0;
    for (std::uint32_t i = 0; i < checksumWord; ++i) sum += word(image, 4 * i);
    return 0u - sum;
}

Verdict checkSize(std::size_t bytes) {
    if (bytes <= flashBytes) return {};
    return {Problem::tooLarge, "the image is larger than the 256 KB flash (" + std::to_string(bytes) + " bytes)"};
}

// The order decides which problem is reported: a short image with a bad stack pointer gets the
// stack pointer message, not the size one.
Verdict checkStart(std::span<const std::uint8_t> image) {
    const auto tooSmall = [&] {
        return Verdict{Problem::tooSmall, "too small to hold a vector table (" + std::to_string(image.size()) + " bytes)"};
    };
    // Less than the stack pointer and the reset vector: nothing to check them by.
    if (image.size() < 8) return tooSmall();
    const std::uint32_t sp = word(image, 0);
    const std::uint32_t reset = word(image, 4);
    // The stack pointer may be the end of the RAM (the stack grows down from it).
    if (sp <= ramBase || sp > ramBase + ramBytes || (sp & 3u) != 0)
        return {Problem::stackPointer, "initial stack pointer " + hex(sp) + " is not a word-aligned address in RAM"};
    if ((reset & 1u) == 0)
        return {Problem::resetNotThumb, "reset vector " + hex(reset) + " has no Thumb bit (bit 0 must be 1)"};
    // Must precede the sum, which would otherwise take in 0xFF bytes for missing words.
    if (image.size() < vectorTableBytes) return tooSmall();
    // The first instruction (two bytes at least) lies after the table, in the image.
    const std::uint32_t code = reset & ~1u;
    // The table is 0xC0 bytes, so the lowest reset vector accepted is 0xC1, and it needs an image
    // of at least 0xC2 bytes. The 64-bit sum cannot wrap for a code address near 2^32.
    if (code < vectorTableBytes || std::uint64_t{code} + 2 > image.size())
        return {Problem::resetOutside, "reset vector " + hex(reset) + " points outside the image in flash (its code lies at " +
                                           hex(vectorTableBytes) + "-" + hex(static_cast<std::uint32_t>(image.size() - 1)) + ")"};
    const std::uint32_t sum = vectorSum(image);
    if (sum != 0)
        return {Problem::checksum, "vector checksum is wrong: words 0-7 sum to " + hex(sum) + " (word 7 should be " +
                                       hex(vectorChecksum(image)) + "); the boot ROM would refuse this image"};
    return {};
}

// An image that ends at or before crpAddress passes, as the word then reads 0xFFFFFFFF; any other
// value is reported, whatever it would do.
Verdict checkProtection(std::span<const std::uint8_t> image) {
    const std::uint32_t crp = word(image, crpAddress);
    if (crp == crpNone) return {};
    char at[16];
    std::snprintf(at, sizeof at, "0x%X", crpAddress);
    return {Problem::protection, std::string("code-read-protection word at ") + at + " is " + hex(crp) +
                                     ", not 0xFFFFFFFF: it could lock the chip against reprogramming"};
}

}  // namespace boot

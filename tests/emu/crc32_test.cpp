// The emulator's CRC-32 gives the check values of the CRC-32 that zip and
// zlib use (the snapshot files' checksum must stay that one), whole or
// continued piece by piece.
#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "emu/machine/crc32.hpp"

namespace emu {
namespace {

std::span<const std::uint8_t> bytesOf(std::string_view s) { return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()}; }

TEST(Crc32, GivesTheStandardCheckValues) {
    struct Case {
        std::string_view text;
        std::uint32_t crc;
    };
    const Case cases[] = {
        {"", 0x0000'0000u},
        {"a", 0xE8B7'BE43u},
        {"123456789", 0xCBF4'3926u},
        {"The quick brown fox jumps over the lazy dog", 0x414F'A339u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        EXPECT_EQ(crc32(bytesOf(c.text)), c.crc);
        // Continued from the CRC of a prefix, every split gives the same.
        for (std::size_t at = 0; at <= c.text.size(); ++at)
            EXPECT_EQ(crc32(bytesOf(c.text.substr(at)), crc32(bytesOf(c.text.substr(0, at)))), c.crc) << "split at " << at;
    }
}

}  // namespace
}  // namespace emu

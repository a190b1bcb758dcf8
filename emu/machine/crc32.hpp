#pragma once
// CRC-32 as zip and zlib compute it (reflected polynomial 0xEDB88320,
// initial value and final XOR 0xFFFFFFFF): the checksum of snapshot files
// and of the flash a snapshot was made from. Kept here rather than taken
// from zlib so that every target of the emulator, WebAssembly too, has it.
#include <cstdint>
#include <span>

namespace emu {

// The CRC of bytes; crc: the CRC of the bytes before them, to go on from.
std::uint32_t crc32(std::span<const std::uint8_t> bytes, std::uint32_t crc = 0);

}  // namespace emu

#pragma once
// The snapshot file: a versioned, checksummed container of named sections.
//
//   "XFSNAPv\n"                      8 bytes of magic
//   u32 format version               (formatVersion)
//   u32 number of sections
//   per section: 4-byte tag, u32 length, the bytes
//   u32 CRC-32 (emu/machine/crc32.hpp) of everything before it
//
// Integers are little-endian. A reader refuses a file with other magic,
// another version, a wrong checksum, sections that overrun the file, or a
// section twice.
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace emu::debug {

constexpr std::uint32_t formatVersion = 2;

using Sections = std::map<std::string, std::vector<std::uint8_t>>;

// Tags are 4 characters.
std::vector<std::uint8_t> encodeSnapshot(const Sections& sections);
// False with a message (what is wrong, not where: the caller names the file).
bool decodeSnapshot(std::span<const std::uint8_t> bytes, Sections& sections, std::string& error);
// Whether bytes start with a snapshot's magic (to tell one from an image).
bool looksLikeSnapshot(std::span<const std::uint8_t> bytes);

}  // namespace emu::debug

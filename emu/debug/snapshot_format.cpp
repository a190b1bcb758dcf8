/*
 * Packs named byte sections into one checksummed block and unpacks them again. Decoding checks the
 * magic, the size, the version and the checksum in that order before it reads any section, so each
 * kind of bad input gets its own message.
 */
#include "snapshot_format.hpp"

#include <cstring>

#include "emu/machine/crc32.hpp"
#include "models/state_stream.hpp"

namespace emu::debug {

namespace {
// Listed as single characters so that no terminator is added and sizeof gives exactly 8.
constexpr char magic[8] = {'X', 'F', 'S', 'N', 'A', 'P', 'v', '\n'};
}

// The map iterates in tag order, so equal sections give equal bytes. With no sections the result
// is 20 bytes; one section of 10 bytes adds 4 + 4 + 10, making 38.
std::vector<std::uint8_t> encodeSnapshot(const Sections& sections) {
    state::StateOut out;
    out.bytes(reinterpret_cast<const std::uint8_t*>(magic), sizeof magic);
    out.put(formatVersion);
    out.put(static_cast<std::uint32_t>(sections.size()));
    for (const auto& [tag, bytes] : sections) {
        char t[4] = {' ', ' ', ' ', ' '};
        // A shorter tag keeps the spaces as padding and a longer one is cut to 4.
        std::memcpy(t, tag.data(), std::min<std::size_t>(4, tag.size()));
        out.bytes(reinterpret_cast<const std::uint8_t*>(t), 4);
        out.put(static_cast<std::uint32_t>(bytes.size()));
        out.bytes(bytes.data(), bytes.size());
    }
    const std::uint32_t crc = crc32(out.data());
    out.put(crc);
    return out.take();
}

bool looksLikeSnapshot(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= sizeof magic && std::memcmp(bytes.data(), magic, sizeof magic) == 0;
}

bool decodeSnapshot(std::span<const std::uint8_t> bytes, Sections& sections, std::string& error) {
    sections.clear();
    if (!looksLikeSnapshot(bytes)) {
        error = "not a crossfade-emu snapshot (no snapshot header)";
        return false;
    }
    // Version, count and checksum take 12 bytes, so the fixed-size reads below stay within the
    // input.
    if (bytes.size() < sizeof magic + 12) {
        error = "truncated snapshot";
        return false;
    }
    state::StateIn in(bytes.subspan(sizeof magic));
    std::uint32_t version = 0, count = 0;
    in.get(version);
    // Tested before the checksum, so a file of another version is reported as that and not as
    // corrupted.
    if (version != formatVersion) {
        error = "snapshot format version " + std::to_string(version) + "; this emulator reads version " +
                std::to_string(formatVersion);
        return false;
    }
    const std::span<const std::uint8_t> body = bytes.first(bytes.size() - 4);
    std::uint32_t stored = 0;
    state::StateIn(bytes.last(4)).get(stored);
    if (crc32(body) != stored) {
        error = "corrupted snapshot (its checksum does not match)";
        return false;
    }
    state::StateIn sectionsIn(body.subspan(sizeof magic + 4));
    // 8 is the least a section can take: its tag and its length.
    if (!sectionsIn.count(count, 8)) {
        error = "corrupted snapshot (bad section count)";
        return false;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        char tag[4];
        sectionsIn.bytes(reinterpret_cast<std::uint8_t*>(tag), 4);
        std::uint32_t length = 0;
        if (!sectionsIn.count(length, 1)) break;
        std::vector<std::uint8_t> data(length);
        sectionsIn.bytes(data.data(), length);
        if (!sectionsIn.ok()) break;
        if (!sections.emplace(std::string(tag, 4), std::move(data)).second) {
            error = "corrupted snapshot (a section '" + std::string(tag, 4) + "' twice)";
            sections.clear();
            return false;
        }
    }
    // Both breaks in the loop end up here too, as do bytes left over after the last section.
    if (!sectionsIn.done()) {
        error = "corrupted snapshot (its sections overrun the file)";
        return false;
    }
    return true;
}

}  // namespace emu::debug

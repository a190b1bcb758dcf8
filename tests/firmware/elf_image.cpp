/*
 * Loads an ELF file into memory and decodes it once, in the constructor, into tables of segments,
 * sections and symbols that the lookups then search by name. Header fields are read through
 * bounds-checked accessors, so a table running past the end of the file raises an exception that
 * parsing turns into an error text. The constructor puts the path before that text and empties the
 * tables, so callers should look at error() before relying on a lookup that finds nothing.
 */
#include "elf_image.hpp"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace fwtest {

// An empty file gives an empty vector, which stays distinct from nullopt for one that cannot be
// opened.
std::optional<std::vector<std::uint8_t>> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::uint32_t wordAt(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    // Bytes 78 56 34 12 give 0x12345678. Each byte is widened before its shift, so a high top byte
    // never lands in the sign bit of an int.
    return static_cast<std::uint32_t>(bytes.at(at)) | static_cast<std::uint32_t>(bytes.at(at + 1)) << 8 |
           static_cast<std::uint32_t>(bytes.at(at + 2)) << 16 | static_cast<std::uint32_t>(bytes.at(at + 3)) << 24;
}

ElfImage::ElfImage(const std::string& path) {
    auto data = readFile(path);
    if (!data) {
        error_ = path + ": cannot read";
        return;
    }
    bytes_ = std::move(*data);
    parse();
    // Parsing can fail after some tables are filled, so all of them are dropped together with the
    // bytes.
    if (!error_.empty()) {
        error_ = path + ": " + error_;
        bytes_.clear();
        sections_.clear();
        segments_.clear();
        symbols_.clear();
    }
}

std::uint32_t ElfImage::u32(std::size_t at) const { return wordAt(bytes_, at); }

std::uint16_t ElfImage::u16(std::size_t at) const {
    return static_cast<std::uint16_t>(bytes_.at(at) | bytes_.at(at + 1) << 8);
}

std::string ElfImage::stringAt(std::size_t at) const {
    std::string s;
    while (at < bytes_.size() && bytes_[at] != 0) s.push_back(static_cast<char>(bytes_[at++]));
    return s;
}

void ElfImage::parse() {
    constexpr std::uint16_t machineArm = 40;
    constexpr std::uint32_t typeSymtab = 2;
    // 52 bytes is the size of the 32-bit ELF header, so the fixed header fields read below are all
    // present.
    if (bytes_.size() < 52 || bytes_[0] != 0x7F || bytes_[1] != 'E' || bytes_[2] != 'L' || bytes_[3] != 'F') {
        error_ = "not an ELF file";
        return;
    }
    if (bytes_[4] != 1 || bytes_[5] != 1) {
        error_ = "not a 32-bit little-endian ELF file";
        return;
    }
    if (u16(18) != machineArm) {
        error_ = "not an ARM ELF file";
        return;
    }
    try {
        const std::uint32_t phoff = u32(28);
        const std::uint32_t shoff = u32(32);
        const std::uint16_t phentsize = u16(42);
        const std::uint16_t phnum = u16(44);
        const std::uint16_t shentsize = u16(46);
        const std::uint16_t shnum = u16(48);
        const std::uint16_t shstrndx = u16(50);

        for (std::uint16_t i = 0; i < phnum; ++i) {
            // The stride comes from the header. With phoff 52 and phentsize 32, entry 2 starts at
            // 116. Widening i keeps the product out of int arithmetic.
            const std::size_t p = phoff + std::size_t{i} * phentsize;
            segments_.push_back({u32(p), u32(p + 4), u32(p + 8), u32(p + 12), u32(p + 16), u32(p + 20)});
        }

        struct Raw {
            std::uint32_t name, type, flags, address, offset, size, link;
        };
        // Names can be resolved only once the header of the name table is known, and it may stand
        // at any index, so the headers are collected first.
        std::vector<Raw> raw;
        for (std::uint16_t i = 0; i < shnum; ++i) {
            const std::size_t s = shoff + std::size_t{i} * shentsize;
            raw.push_back({u32(s), u32(s + 4), u32(s + 8), u32(s + 12), u32(s + 16), u32(s + 20), u32(s + 24)});
        }
        // Also catches a file without sections, where any index is out of range.
        if (shstrndx >= raw.size()) {
            error_ = "no section name table";
            return;
        }
        const std::uint32_t names = raw[shstrndx].offset;
        for (const Raw& r : raw) {
            sections_.push_back({stringAt(names + r.name), r.type, r.flags, r.address, r.offset, r.size});
        }

        for (const Raw& r : raw) {
            if (r.type != typeSymtab || r.link >= raw.size()) continue;
            const std::uint32_t strings = raw[r.link].offset;
            // Each symbol takes 16 bytes and an incomplete last one is ignored: a size of 40 gives
            // two symbols. The linked section holds their names.
            for (std::uint32_t at = r.offset; at + 16 <= r.offset + r.size; at += 16) {
                symbols_.push_back({stringAt(strings + u32(at)), u32(at + 4), u32(at + 8)});
            }
        }
    } catch (const std::out_of_range&) {
        error_ = "truncated ELF file";
    }
}

std::optional<Symbol> ElfImage::symbol(const std::string& name) const {
    for (const Symbol& s : symbols_) {
        if (s.name == name) return s;
    }
    return std::nullopt;
}

std::optional<Section> ElfImage::section(const std::string& name) const {
    for (const Section& s : sections_) {
        if (s.name == name) return s;
    }
    return std::nullopt;
}

}  // namespace fwtest

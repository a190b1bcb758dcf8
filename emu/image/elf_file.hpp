#pragma once
// A 32-bit little-endian ELF file, read with the layouts of <elf.h> (no
// library, so the loader builds for every target): its header fields, its
// sections, segments and symbols. Everything a table points to is checked to
// lie inside the file, so a cut-off file is reported as truncated.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace emu {

class ElfFile {
public:
    struct Section {
        std::string name;
        std::uint32_t type = 0, flags = 0, address = 0, offset = 0, size = 0;
    };
    struct Segment {
        std::uint32_t type = 0, offset = 0, virtualAddress = 0, physicalAddress = 0, fileSize = 0, memorySize = 0;
    };
    struct Symbol {
        std::string name;
        std::uint32_t value = 0, size = 0;
        unsigned type = 0;          // STT_*
        std::uint16_t section = 0;  // SHN_UNDEF for an undefined symbol
    };

    // Reads bytes as an ELF file. On a problem returns nothing and sets error
    // (without a file name).
    static std::optional<ElfFile> read(std::vector<std::uint8_t> bytes, std::string& error);

    std::uint16_t machine() const { return machine_; }
    std::uint16_t type() const { return type_; }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    const std::vector<Section>& sections() const { return sections_; }
    const std::vector<Segment>& segments() const { return segments_; }
    const std::vector<Symbol>& symbols() const { return symbols_; }

    std::optional<Section> section(const std::string& name) const;
    std::optional<Symbol> symbol(const std::string& name) const;

private:
    std::vector<std::uint8_t> bytes_;
    std::uint16_t machine_ = 0, type_ = 0;
    std::vector<Section> sections_;
    std::vector<Segment> segments_;
    std::vector<Symbol> symbols_;
};

// Whether bytes start like an ELF file.
bool looksLikeElf(const std::vector<std::uint8_t>& bytes);

}  // namespace emu

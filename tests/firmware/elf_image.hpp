#pragma once
// A small reader for the firmware's 32-bit little-endian ARM ELF file: its
// sections, symbols and loadable segments. Enough to check the image.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace fwtest {

struct Section {
    std::string name;
    std::uint32_t type;
    std::uint32_t flags;
    std::uint32_t address;
    std::uint32_t offset;
    std::uint32_t size;
};

struct Segment {
    std::uint32_t type;
    std::uint32_t offset;
    std::uint32_t virtualAddress;
    std::uint32_t physicalAddress;
    std::uint32_t fileSize;
    std::uint32_t memorySize;
};

struct Symbol {
    std::string name;
    std::uint32_t value;
    std::uint32_t size;
};

class ElfImage {
public:
    // Reads the file; on failure error() says why and the image is empty.
    explicit ElfImage(const std::string& path);

    const std::string& error() const { return error_; }
    const std::vector<Section>& sections() const { return sections_; }
    const std::vector<Segment>& segments() const { return segments_; }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    const std::vector<Symbol>& symbols() const { return symbols_; }

    std::optional<Symbol> symbol(const std::string& name) const;
    std::optional<Section> section(const std::string& name) const;

    static constexpr std::uint32_t sectionAlloc = 0x2;
    static constexpr std::uint32_t sectionNoBits = 8;
    static constexpr std::uint32_t segmentLoad = 1;

private:
    std::uint32_t u32(std::size_t at) const;
    std::uint16_t u16(std::size_t at) const;
    std::string stringAt(std::size_t at) const;
    void parse();

    std::vector<std::uint8_t> bytes_;
    std::vector<Section> sections_;
    std::vector<Segment> segments_;
    std::vector<Symbol> symbols_;
    std::string error_;
};

// The whole content of a file, or nothing if it cannot be read.
std::optional<std::vector<std::uint8_t>> readFile(const std::string& path);

// The little-endian word at byte offset `at`.
std::uint32_t wordAt(const std::vector<std::uint8_t>& bytes, std::size_t at);

}  // namespace fwtest

#pragma once
// A firmware image as the emulator loads it: the bytes of flash, and (from
// an ELF file) the symbols, for counting frames and for profiling.
//
// Loading checks what the chip would: a 32-bit little-endian ARM image that
// fits the 256 KB flash, and the boot ROM's rules of tools/lpc_image/
// boot_rules.hpp (the image tool's too): a vector table whose first eight
// words sum to zero, a reset vector into the image's code with the Thumb bit
// set, an initial stack pointer in RAM.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace emu {

struct Symbol {
    std::string name;     // as in the file (C++ names mangled)
    std::uint32_t address = 0;  // Thumb bit cleared for functions
    std::uint32_t size = 0;
    bool function = false;
};

class SymbolTable {
public:
    void add(Symbol s);
    // Sorts functions by address; call once after the last add().
    void finish();

    const std::vector<Symbol>& functions() const { return functions_; }
    // The function whose range holds address; -1 if none.
    int functionAt(std::uint32_t address) const;
    // Address of the first symbol with this exact (mangled) name.
    std::optional<std::uint32_t> find(const std::string& name) const;
    // Address of a function whose demangled name is this, e.g. "Game::run()".
    std::optional<std::uint32_t> findDemangled(const std::string& name) const;
    bool empty() const { return all_.empty(); }

private:
    std::vector<Symbol> all_;
    std::vector<Symbol> functions_;
};

// "Main::update()" for "_ZN4Main6updateEv"; the name itself when it is not mangled.
std::string demangle(const std::string& name);

struct FirmwareImage {
    std::string path;
    bool fromElf = false;
    std::vector<std::uint8_t> flash;  // from address 0; its size is the highest loaded byte + 1
    SymbolTable symbols;

    std::uint32_t word(std::uint32_t address) const;
    std::uint32_t initialSp() const { return word(0); }
    std::uint32_t resetVector() const { return word(4); }
};

struct LoadOptions {
    bool strict = false;  // refuse an image the boot ROM would refuse (vector checksum)
};

struct LoadResult {
    std::optional<FirmwareImage> image;
    std::string error;                  // set when image is empty: names the file and the problem
    std::vector<std::string> warnings;  // each names the file
};

// The largest file read as an image (an ELF file with debug information is
// much larger than the flash it fills).
constexpr std::size_t maxFileBytes = 16 * 1024 * 1024;

// Reads a file to load as an image (at most maxFileBytes); false with a
// message naming it.
bool readImageFile(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error);
// Loads an ELF file (recognised by its magic) or a raw binary image.
LoadResult loadFirmware(const std::string& path, const LoadOptions& options);
// The same from bytes in memory; path is only used in messages.
LoadResult loadFirmware(const std::vector<std::uint8_t>& bytes, const std::string& path, const LoadOptions& options);

// The value word 7 must hold so that words 0-7 of the table sum to zero.
std::uint32_t vectorChecksum(const std::vector<std::uint8_t>& flash);

}  // namespace emu

/*
 * Turns the bytes of an ELF file or a raw binary into a flash image with symbols, and checks that
 * it could start. The path overload of loadFirmware reads the file and calls the other, which
 * picks loadElf or loadBinary by the magic. Either one fills a Loaded, whose symbol table must be
 * finished before functionAt() can search it. The stack pointer, reset vector and checksum are
 * then read through FirmwareImage::word. Helpers report failure as false plus a message, and
 * loadFirmware puts the path before it.
 */
#include "firmware_image.hpp"

#include <cxxabi.h>
#include <elf.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "memory_map.hpp"

namespace emu {

void SymbolTable::add(Symbol s) { all_.push_back(std::move(s)); }

// Rebuilds functions_ from all_, so calling it again does not double the entries.
void SymbolTable::finish() {
    functions_.clear();
    for (const Symbol& s : all_)
        if (s.function) functions_.push_back(s);
    // Needed twice: unique() below drops only neighbours, and functionAt() searches by halving.
    std::sort(functions_.begin(), functions_.end(),
              [](const Symbol& a, const Symbol& b) { return a.address < b.address; });
    // Aliases at one address: keep the first.
    functions_.erase(std::unique(functions_.begin(), functions_.end(),
                                 [](const Symbol& a, const Symbol& b) { return a.address == b.address; }),
                     functions_.end());
}

// Finds the first function that starts after address and tests the one before it. With functions
// at 0x100 (size 0x20) and 0x140, address 0x11E gives index 0 and 0x130 gives -1.
int SymbolTable::functionAt(std::uint32_t address) const {
    auto it = std::upper_bound(functions_.begin(), functions_.end(), address,
                               [](std::uint32_t a, const Symbol& s) { return a < s.address; });
    if (it == functions_.begin()) return -1;
    --it;
    // A symbol without a size counts as one 2-byte Thumb instruction, so its own address still
    // finds it.
    const std::uint32_t size = it->size == 0 ? 2 : it->size;
    // it->address is not above address here, so the offset cannot wrap; address + size could.
    if (address - it->address >= size) return -1;
    return static_cast<int>(it - functions_.begin());
}

// Scans all_ in the order of add(), data symbols included, so it does not depend on finish().
std::optional<std::uint32_t> SymbolTable::find(const std::string& name) const {
    for (const Symbol& s : all_)
        if (s.name == name) return s.address;
    return std::nullopt;
}

// Demangles function after function until one matches, so a lookup costs far more than find(). A
// plain C name such as main matches itself.
std::optional<std::uint32_t> SymbolTable::findDemangled(const std::string& name) const {
    for (const Symbol& s : all_)
        if (s.function && demangle(s.name) == name) return s.address;
    return std::nullopt;
}

std::string demangle(const std::string& name) {
    int status = 0;
    // Given no buffer, __cxa_demangle allocates the result with malloc; it must go back through
    // free() once copied.
    char* out = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
    if (status != 0 || out == nullptr) return name;
    std::string result(out);
    std::free(out);
    return result;
}

// Joins the bytes little-endian whatever the host: 00 80 00 10 gives 0x10008000. A word wholly
// past the end reads 0xFFFFFFFF, so callers that care must check the size first.
std::uint32_t FirmwareImage::word(std::uint32_t address) const {
    std::uint32_t v = 0;
    for (std::uint32_t i = 0; i < 4; ++i) {
        const std::uint32_t a = address + i;
        const std::uint32_t byte = a < flash.size() ? flash[a] : 0xFFu;  // erased flash reads 0xFF
        v |= byte << (8 * i);
    }
    return v;
}

// Negates the sum of words 0-6 modulo 2^32; what word 7 holds now does not matter. A sum of
// 0x10008000 gives 0xEFFF8000.
std::uint32_t vectorChecksum(const std::vector<std::uint8_t>& flash) {
    FirmwareImage image;
    image.flash = flash;
    std::uint32_t sum = 0;
    for (std::uint32_t i = 0; i < 7; ++i) sum += image.word(4 * i);
    return 0u - sum;
}

namespace {

std::string hex(std::uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", v);
    return text;
}

// Bounds-checked view of the file.
class Bytes {
public:
    explicit Bytes(const std::vector<std::uint8_t>& b) : b_(b) {}
    // The first comparison keeps the subtraction from wrapping, and offset + size, which could
    // overflow, is never formed.
    bool has(std::uint64_t offset, std::uint64_t size) const { return offset <= b_.size() && size <= b_.size() - offset; }
    // Uses memcpy because a file offset need not be aligned for T. On false, out is unchanged.
    template <typename T>
    bool read(std::uint64_t offset, T& out) const {
        if (!has(offset, sizeof(T))) return false;
        std::memcpy(&out, b_.data() + offset, sizeof(T));
        return true;
    }
    // Unchecked: call has() for the range first.
    const std::uint8_t* at(std::uint64_t offset) const { return b_.data() + offset; }
    std::size_t size() const { return b_.size(); }

private:
    // A reference, so the vector must outlive this view.
    const std::vector<std::uint8_t>& b_;
};

// Filled step by step by the loaders; after a failure it may be half filled, and loadFirmware
// drops it.
struct Loaded {
    std::vector<std::uint8_t> flash;
    SymbolTable symbols;
};

// Copies the bytes a segment holds into flash; false with error on a segment
// that the chip could not hold.
bool placeSegment(Loaded& out, std::uint32_t address, const std::uint8_t* bytes, std::uint32_t size,
                  std::uint32_t memSize, std::string& error) {
    // Only the range is checked here: bytes may be null, and flash does not grow.
    if (size == 0) {
        // Memory the start-up code sets up (.bss, stack): must be RAM or flash.
        if (memSize == 0) return true;
        // The last byte rather than the end, so that a wrap shows: 0xFFFFFFF0 with 0x20 bytes
        // gives 0x0000000F, below address.
        const std::uint32_t last = address + memSize - 1;
        if (last < address || !((map::inRam(address) && map::inRam(last)) || (map::inFlash(address) && map::inFlash(last)))) {
            error = "a segment at " + hex(address) + " (" + std::to_string(memSize) + " bytes) lies outside flash and RAM";
            return false;
        }
        return true;
    }
    // In 64 bits, as address + size can pass 2^32.
    const std::uint64_t end = static_cast<std::uint64_t>(address) + size;
    if (map::inRam(address)) {
        error = "a segment with contents at " + hex(address) +
                " lies in RAM; the chip keeps a program only in flash (load it at a flash address)";
        return false;
    }
    if (address >= map::flashSize) {
        error = "a segment at " + hex(address) + " (" + std::to_string(size) + " bytes) lies outside flash and RAM";
        return false;
    }
    if (end > map::flashSize) {
        error = "the image is larger than the 256 KB flash: a segment ends at " + hex(static_cast<std::uint32_t>(end - 1));
        return false;
    }
    // Only ever grows, so segments may come in any order, and gaps read as erased flash. A first
    // segment of 0x20 bytes at 0x1000 makes 0x1020 bytes, the first 0x1000 of them 0xFF.
    if (out.flash.size() < end) out.flash.resize(static_cast<std::size_t>(end), 0xFF);
    std::memcpy(out.flash.data() + address, bytes, size);
    return true;
}

// Program headers fill out.flash, then section headers fill out.symbols. A bad loadable segment
// fails the load; an unusable symbol table is only skipped.
bool loadElf(const std::vector<std::uint8_t>& file, Loaded& out, std::string& error) {
    const Bytes f(file);
    Elf32_Ehdr eh;
    if (file.size() < EI_NIDENT || file[EI_CLASS] != ELFCLASS32) {
        error = "not a 32-bit ELF file";
        return false;
    }
    // The structs below are filled by plain copying, without swapping bytes, so this comes before
    // any wider field is used.
    if (file[EI_DATA] != ELFDATA2LSB) {
        error = "not a little-endian ELF file";
        return false;
    }
    if (!f.read(0, eh)) {
        error = "truncated ELF header";
        return false;
    }
    if (eh.e_machine != EM_ARM) {
        error = "not an ARM image (ELF machine " + std::to_string(eh.e_machine) + ")";
        return false;
    }
    if (eh.e_type != ET_EXEC) {
        error = "not an executable (ELF type " + std::to_string(eh.e_type) + "): link it first";
        return false;
    }
    // Checks the whole table at once, which is why the reads in the loop below ignore their
    // result.
    if (eh.e_phnum == 0 || eh.e_phentsize != sizeof(Elf32_Phdr) ||
        !f.has(eh.e_phoff, static_cast<std::uint64_t>(eh.e_phnum) * sizeof(Elf32_Phdr))) {
        error = "no readable program headers";
        return false;
    }
    bool any = false;
    for (unsigned i = 0; i < eh.e_phnum; ++i) {
        Elf32_Phdr ph;
        f.read(eh.e_phoff + i * sizeof(Elf32_Phdr), ph);
        if (ph.p_type != PT_LOAD) continue;
        // The subtraction of p_filesz from p_memsz below relies on the first test.
        if (ph.p_filesz > ph.p_memsz || !f.has(ph.p_offset, ph.p_filesz)) {
            error = "program header " + std::to_string(i) + " points outside the file";
            return false;
        }
        // Contents load at the physical address (the flash copy of
        // initialised data); the rest is memory that start-up prepares.
        if (!placeSegment(out, ph.p_paddr, f.at(ph.p_offset), ph.p_filesz, ph.p_filesz == 0 ? ph.p_memsz : 0, error))
            return false;
        // Contents followed by a zeroed tail: the tail is checked where it lives at run time, at
        // the virtual address. With p_vaddr 0x10000000, p_filesz 0x40 and p_memsz 0x100, that is
        // 0xC0 bytes from 0x10000040.
        if (ph.p_memsz > ph.p_filesz && ph.p_filesz != 0) {
            std::string e2;
            if (!placeSegment(out, ph.p_vaddr + ph.p_filesz, nullptr, 0, ph.p_memsz - ph.p_filesz, e2)) {
                error = e2;
                return false;
            }
        }
        any = any || ph.p_filesz != 0;
    }
    if (!any) {
        error = "no loadable contents";
        return false;
    }

    // Symbols, when the file has them (a stripped image still runs).
    if (eh.e_shnum == 0 || eh.e_shentsize != sizeof(Elf32_Shdr) ||
        !f.has(eh.e_shoff, static_cast<std::uint64_t>(eh.e_shnum) * sizeof(Elf32_Shdr)))
        return true;
    for (unsigned i = 0; i < eh.e_shnum; ++i) {
        Elf32_Shdr sh;
        f.read(eh.e_shoff + i * sizeof(Elf32_Shdr), sh);
        // sh_link is the index of the string table's section header, so it must be in range before
        // that header is read.
        if (sh.sh_type != SHT_SYMTAB || sh.sh_entsize != sizeof(Elf32_Sym) || sh.sh_link >= eh.e_shnum) continue;
        Elf32_Shdr strtab;
        f.read(eh.e_shoff + sh.sh_link * sizeof(Elf32_Shdr), strtab);
        if (!f.has(sh.sh_offset, sh.sh_size) || !f.has(strtab.sh_offset, strtab.sh_size)) continue;
        const std::uint32_t count = sh.sh_size / sizeof(Elf32_Sym);
        // Entry 0 of an ELF symbol table is the reserved null symbol.
        for (std::uint32_t k = 1; k < count; ++k) {
            Elf32_Sym sym;
            f.read(sh.sh_offset + k * sizeof(Elf32_Sym), sym);
            const int type = ELF32_ST_TYPE(sym.st_info);
            if ((type != STT_FUNC && type != STT_OBJECT && type != STT_NOTYPE) || sym.st_shndx == SHN_UNDEF) continue;
            if (sym.st_name >= strtab.sh_size) continue;
            const char* name = reinterpret_cast<const char*>(f.at(strtab.sh_offset + sym.st_name));
            const std::size_t maxLen = strtab.sh_size - sym.st_name;
            const std::size_t len = strnlen(name, maxLen);
            // len == maxLen means that no terminator was found before the string table ended.
            if (len == 0 || len == maxLen) continue;
            // Mapping symbols ($t, $d, $a) mark code and data, not names.
            if (name[0] == '$') continue;
            Symbol s;
            s.name.assign(name, len);
            s.function = type == STT_FUNC;
            // Bit 0 of a function's value marks Thumb state: 0x1235 becomes 0x1234. Data may truly
            // lie at an odd address, so it is kept.
            s.address = s.function ? (sym.st_value & ~1u) : sym.st_value;
            s.size = sym.st_size;
            out.symbols.add(std::move(s));
        }
    }
    return true;
}

// A raw binary has no addresses or names: its first byte is flash address 0, and the symbol table
// stays empty.
bool loadBinary(const std::vector<std::uint8_t>& file, Loaded& out, std::string& error) {
    if (file.empty()) {
        error = "the file is empty";
        return false;
    }
    if (file.size() > map::flashSize) {
        error = "the image is larger than the 256 KB flash (" + std::to_string(file.size()) + " bytes)";
        return false;
    }
    out.flash = file;
    return true;
}

}  // namespace

// result.image is set only at the very end, so each early return leaves it empty beside the error.
LoadResult loadFirmware(const std::vector<std::uint8_t>& bytes, const std::string& path, const LoadOptions& options) {
    LoadResult result;
    Loaded loaded;
    std::string error;
    // The size test keeps memcmp inside short files; whatever lacks the magic is taken as a raw
    // binary.
    const bool elf = bytes.size() >= 4 && std::memcmp(bytes.data(), ELFMAG, SELFMAG) == 0;
    if (!(elf ? loadElf(bytes, loaded, error) : loadBinary(bytes, loaded, error))) {
        result.error = path + ": " + error;
        return result;
    }
    loaded.symbols.finish();

    FirmwareImage image;
    image.path = path;
    image.fromElf = elf;
    image.flash = std::move(loaded.flash);
    image.symbols = std::move(loaded.symbols);

    // Without this, word() would fill the missing part of the table with 0xFF.
    if (image.flash.size() < 8 * 4) {
        result.error = path + ": too small to hold a vector table (" + std::to_string(image.flash.size()) + " bytes)";
        return result;
    }
    // The check below looks at sp - 4, where the first push stores: 0x10008000 passes if
    // 0x10007FFC is RAM.
    const std::uint32_t sp = image.initialSp();
    const std::uint32_t reset = image.resetVector();
    // The stack pointer may be the end of a RAM (the stack grows down from it).
    if (!map::inRam(sp - 4) || (sp & 3u) != 0) {
        result.error = path + ": initial stack pointer " + hex(sp) + " is not a word-aligned address in RAM";
        return result;
    }
    if ((reset & 1u) == 0) {
        result.error = path + ": reset vector " + hex(reset) + " has no Thumb bit (bit 0 must be 1)";
        return result;
    }
    // Being in flash is not enough: past the loaded bytes there is only erased flash to run.
    if (!map::inFlash(reset & ~1u) || (reset & ~1u) >= image.flash.size()) {
        result.error = path + ": reset vector " + hex(reset) + " points outside the image in flash";
        return result;
    }
    std::uint32_t sum = 0;
    for (std::uint32_t i = 0; i < 8; ++i) sum += image.word(4 * i);
    if (sum != 0) {
        const std::string what = "vector checksum is wrong: words 0-7 sum to " + hex(sum) + " (word 7 should be " +
                                 hex(vectorChecksum(image.flash)) + ")";
        // The one check that options can soften: without strict the image is still returned, with
        // a warning.
        if (options.strict) {
            result.error = path + ": " + what + "; the boot ROM would refuse this image";
            return result;
        }
        result.warnings.push_back(path + ": " + what + "; the boot ROM would refuse this image (running it anyway)");
    }
    result.image = std::move(image);
    return result;
}

LoadResult loadFirmware(const std::string& path, const LoadOptions& options) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        LoadResult r;
        r.error = path + ": cannot open the file";
        return r;
    }
    // The extra parentheses keep this from being parsed as a function declaration.
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        LoadResult r;
        r.error = path + ": read error";
        return r;
    }
    return loadFirmware(bytes, path, options);
}

}  // namespace emu

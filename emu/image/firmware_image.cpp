/*
 * Turns a firmware file, ELF or raw binary, into a flash image indexed by address plus a symbol
 * table. The path overload of loadFirmware reads the file up to a size limit; the other picks
 * loadElf or loadBinary by the magic, and both fill a Loaded. The boot rules then check the start
 * of the flash, whichever way it was loaded. SymbolTable has an order of use: add, then finish,
 * then functionAt, which does a binary search over the list that finish sorts.
 */
#include "firmware_image.hpp"
#include "emu/machine/hex.hpp"

#include <cxxabi.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "boot_rules.hpp"
#include "elf_file.hpp"
#include "emu/machine/memory_map.hpp"

namespace emu {

void SymbolTable::add(Symbol s) { all_.push_back(std::move(s)); }

// Rebuilds the function list from all_, so it can run again after further calls of add. Indices
// that functionAt gave before are then out of date.
void SymbolTable::finish() {
    functions_.clear();
    for (const Symbol& s : all_)
        if (s.function) functions_.push_back(s);
    // std::unique drops neighbours only, so the sort by address has to come first.
    std::sort(functions_.begin(), functions_.end(),
              [](const Symbol& a, const Symbol& b) { return a.address < b.address; });
    // Aliases at one address: keep the first.
    functions_.erase(std::unique(functions_.begin(), functions_.end(),
                                 [](const Symbol& a, const Symbol& b) { return a.address == b.address; }),
                     functions_.end());
}

// Returns an index into the sorted functions, or -1 before the first one or in a gap. The search
// finds the first function that starts after address and steps back one. With functions at 0x100
// (size 0x20) and 0x140, address 0x11E gives index 0 and 0x130 gives -1.
int SymbolTable::functionAt(std::uint32_t address) const {
    auto it = std::upper_bound(functions_.begin(), functions_.end(), address,
                               [](std::uint32_t a, const Symbol& s) { return a < s.address; });
    if (it == functions_.begin()) return -1;
    --it;
    // A function symbol without a size counts as one Thumb halfword, so that its start address is
    // still found.
    const std::uint32_t size = it->size == 0 ? 2 : it->size;
    // The step back ensures that it->address is not above address, so the difference cannot wrap;
    // a sum of start and size could.
    if (address - it->address >= size) return -1;
    return static_cast<int>(it - functions_.begin());
}

// Searches the full list, data symbols included, and so does not depend on finish. The first match
// wins.
std::optional<std::uint32_t> SymbolTable::find(const std::string& name) const {
    for (const Symbol& s : all_)
        if (s.name == name) return s.address;
    return std::nullopt;
}

// Demangles one function name after another until one matches, which is too slow for code that
// runs per block. The name must be the complete demangled form, for a C++ function with its
// parameter list.
std::optional<std::uint32_t> SymbolTable::findDemangled(const std::string& name) const {
    for (const Symbol& s : all_)
        if (s.function && demangle(s.name) == name) return s.address;
    return std::nullopt;
}

std::string demangle(const std::string& name) {
    int status = 0;
    // With no buffer given, the library allocates the result with malloc: it is copied into a
    // string and then freed. A name it cannot demangle is returned unchanged.
    char* out = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
    if (status != 0 || out == nullptr) return name;
    std::string result(out);
    std::free(out);
    return result;
}

// The boot rules and the memory map each state these sizes; the build stops if they drift apart.
static_assert(boot::flashBytes == map::flashSize && boot::ramBase == map::ramBase && boot::ramBytes == map::ramSize);

std::uint32_t FirmwareImage::word(std::uint32_t address) const { return boot::word(flash, address); }

std::uint32_t vectorChecksum(const std::vector<std::uint8_t>& flash) { return boot::vectorChecksum(flash); }

namespace {

// What a loader has gathered so far. flash starts at address 0 and ends at the highest byte
// placed; a failed load discards it.
struct Loaded {
    std::vector<std::uint8_t> flash;
    SymbolTable symbols;
};

// Whether [address, address + size) lies in one memory of the chip. The end
// is computed in 64 bits, so a range that wraps past 2^32 lies in none.
bool inOneMemory(std::uint32_t address, std::uint32_t size) {
    const std::uint64_t end = std::uint64_t{address} + size;
    // Start and end are tested against the same memory, so a range that crosses from one into
    // another fits none, even if the two adjoin.
    const auto within = [&](std::uint32_t base, std::uint32_t length) {
        return address >= base && end <= std::uint64_t{base} + length;
    };
    return within(map::flashBase, map::flashSize) || within(map::ramBase, map::ramSize) ||
           within(map::sram1Base, map::sram1Size) || within(map::usbRamBase, map::usbRamSize);
}

// Copies a segment's contents (size bytes from the file) into flash at its
// load address; false with error on contents the chip could not hold.
bool placeContents(Loaded& out, std::uint32_t address, const std::uint8_t* bytes, std::uint32_t size,
                   std::string& error) {
    const std::uint64_t end = std::uint64_t{address} + size;
    if (end > 0x1'0000'0000u) {
        error = "a segment at " + hex(address) + " (" + std::to_string(size) + " bytes) wraps past the end of the address space";
        return false;
    }
    // The order of these tests picks the message: RAM gets its own advice before the general case
    // of an address outside flash.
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
        // end is one past the last byte, so the message names end - 1. A segment of 0x20 bytes at
        // 0x3FFF0 ends at 0x4000F.
        error = "the image is larger than the 256 KB flash: a segment ends at " + hex(static_cast<std::uint32_t>(end - 1));
        return false;
    }
    // Grows the flash but never shrinks it, so segments may come in any order. Gaps read as erased
    // flash, 0xFF; where segments overlap, the later one wins.
    if (out.flash.size() < end) out.flash.resize(static_cast<std::size_t>(end), 0xFF);
    std::memcpy(out.flash.data() + address, bytes, size);
    return true;
}

// ElfFile::read has checked the contents of PT_LOAD segments against the file, so the pointer
// passed to placeContents below stays inside elf->bytes().
bool loadElf(std::vector<std::uint8_t> file, Loaded& out, std::string& error) {
    const std::optional<ElfFile> elf = ElfFile::read(std::move(file), error);
    if (!elf) return false;
    if (elf->machine() != EM_ARM) {
        error = "not an ARM image (ELF machine " + std::to_string(elf->machine()) + ")";
        return false;
    }
    if (elf->type() != ET_EXEC) {
        error = "not an executable (ELF type " + std::to_string(elf->type()) + "): link it first";
        return false;
    }
    // Stays false for a file whose segments merely reserve memory, such as .bss: it would leave
    // the flash empty.
    bool any = false;
    for (std::size_t i = 0; i < elf->segments().size(); ++i) {
        const ElfFile::Segment& seg = elf->segments()[i];
        if (seg.type != PT_LOAD) continue;
        if (seg.fileSize > seg.memorySize) {
            error = "program header " + std::to_string(i) + " holds more bytes in the file than in memory";
            return false;
        }
        // Contents load at the physical address (for initialised data, the
        // flash copy that start-up moves to RAM).
        if (seg.fileSize != 0 &&
            !placeContents(out, seg.physicalAddress, elf->bytes().data() + seg.offset, seg.fileSize, error))
            return false;
        // The program runs with the segment at its virtual address: code in
        // flash, data and .bss in RAM.
        if (seg.memorySize != 0 && !inOneMemory(seg.virtualAddress, seg.memorySize)) {
            // The segment has already been refused; this only chooses the wording.
            const bool wraps = std::uint64_t{seg.virtualAddress} + seg.memorySize > 0x1'0000'0000u;
            error = "a segment at " + hex(seg.virtualAddress) + " (" + std::to_string(seg.memorySize) + " bytes) " +
                    (wraps ? "wraps past the end of the address space" : "lies outside flash and RAM");
            return false;
        }
        any = any || seg.fileSize != 0;
    }
    if (!any) {
        error = "no loadable contents";
        return false;
    }
    // Symbols, when the file has them (a stripped image still runs).
    for (const ElfFile::Symbol& sym : elf->symbols()) {
        if ((sym.type != STT_FUNC && sym.type != STT_OBJECT && sym.type != STT_NOTYPE) || sym.section == SHN_UNDEF)
            continue;
        // Mapping symbols ($t, $d, $a) mark code and data, not names.
        if (sym.name.empty() || sym.name[0] == '$') continue;
        Symbol s;
        s.name = sym.name;
        // Untyped symbols, such as assembly labels, can be found by name but do not take part in
        // functionAt.
        s.function = sym.type == STT_FUNC;
        // Bit 0 of a Thumb function's value marks the instruction set, so 0x1A5 means code at
        // 0x1A4. Data keeps its value, since a byte variable may lie at an odd address.
        s.address = s.function ? (sym.value & ~1u) : sym.value;
        s.size = sym.size;
        out.symbols.add(std::move(s));
    }
    return true;
}

// A raw binary carries neither addresses nor symbols: its first byte is flash address 0.
bool loadBinary(const std::vector<std::uint8_t>& file, Loaded& out, std::string& error) {
    if (file.empty()) {
        error = "the file is empty";
        return false;
    }
    if (const boot::Verdict v = boot::checkSize(file.size()); !v.good()) {
        error = v.message;
        return false;
    }
    out.flash = file;
    return true;
}

}  // namespace

// On failure result.error is set and result.image is not assigned. The loaders' messages get the
// path in front here.
LoadResult loadFirmware(const std::vector<std::uint8_t>& bytes, const std::string& path, const LoadOptions& options) {
    LoadResult result;
    Loaded loaded;
    std::string error;
    const bool elf = looksLikeElf(bytes);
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

    const boot::Verdict verdict = boot::checkStart(image.flash);
    // A wrong checksum alone is reduced to a warning, and just when strict is off; other problems
    // at the start refuse the image.
    if (verdict.problem == boot::Problem::checksum && !options.strict) {
        result.warnings.push_back(path + ": " + verdict.message + " (running it anyway)");
    } else if (!verdict.good()) {
        result.error = path + ": " + verdict.message;
        return result;
    }
    result.image = std::move(image);
    return result;
}

// After a failure bytes may hold the part read so far.
bool readImageFile(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error) {
    bytes.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = path + ": cannot open the file (" + std::strerror(errno) + ")";
        return false;
    }
    struct stat st {};
    // Opening a directory for reading succeeds, so it is recognised here rather than by a vague
    // read error. If fstat fails, the read loop decides.
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        error = path + ": is a directory, not a firmware image";
        return false;
    }
    // Read at most one byte more than the limit, so that an endless source
    // (a device, a pipe) is refused instead of read for ever.
    std::uint8_t chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        // A signal that interrupts the read is no error; the same read is tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // The text is built before close, which may change errno.
            error = path + ": read error (" + std::strerror(errno) + ")";
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        bytes.insert(bytes.end(), chunk, chunk + n);
        // Tested after each chunk, which bounds the memory used. A file of exactly maxFileBytes
        // passes.
        if (bytes.size() > maxFileBytes) {
            ::close(fd);
            error = path + ": larger than " + std::to_string(maxFileBytes / (1024 * 1024)) + " MB, not a firmware image";
            return false;
        }
    }
    ::close(fd);
    return true;
}

// readImageFile has already put the path into its message, so r goes back as it is.
LoadResult loadFirmware(const std::string& path, const LoadOptions& options) {
    LoadResult r;
    std::vector<std::uint8_t> bytes;
    if (!readImageFile(path, bytes, r.error)) return r;
    return loadFirmware(bytes, path, options);
}

}  // namespace emu

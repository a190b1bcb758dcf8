/*
 * Parses a whole 32-bit little-endian ELF image held in memory into lists of segments, sections
 * and symbols. ElfFile::read works front to back: identification bytes, header, section table,
 * program headers, then section names and symbols. The section table comes before the program
 * headers because its first entry can hold counts that the header has no room for. The first
 * problem found ends the read with a message and no result. Lookups by name are linear searches
 * over the finished lists.
 */
#include "elf_file.hpp"

#include <elf.h>

#include <cstring>

namespace emu {
namespace {

// Subtracting offset from fileSize after the first test avoids a sum that could overflow. In a
// file of 100 bytes, offset 96 passes with size 4 but not with size 5, and offset 100 passes with
// size 0 alone.
bool inside(std::uint64_t offset, std::uint64_t size, std::uint64_t fileSize) {
    return offset <= fileSize && size <= fileSize - offset;
}

std::string truncated(const std::string& what, std::uint64_t end, std::uint64_t fileSize) {
    return "truncated file: " + what + " ends at byte " + std::to_string(end) + " of a file of " +
           std::to_string(fileSize) + " bytes";
}

// A table entry copied out of the file: its tables need not be aligned.
// The caller has checked that it lies inside.
template <typename T>
T entryAt(const std::vector<std::uint8_t>& bytes, std::uint64_t offset) {
    T out;
    // Casting the pointer to T* would be undefined for a misaligned offset; copying bytes is not.
    // No bytes are swapped, so the fields read correctly on a little-endian host.
    std::memcpy(&out, bytes.data() + offset, sizeof out);
    return out;
}

// The NUL-terminated name at offset in a string table; empty when the
// offset or the name runs past the table.
std::string nameIn(const std::vector<std::uint8_t>& bytes, const Elf32_Shdr* table, std::uint32_t offset) {
    // The type test also protects the read below: SHT_NOBITS sections skip the range check in
    // read, so their offset must not be followed.
    if (table == nullptr || table->sh_type != SHT_STRTAB || offset >= table->sh_size) return {};
    const char* start = reinterpret_cast<const char*>(bytes.data()) + table->sh_offset + offset;
    // The search stops at the table's end: in a table of 10 bytes, offset 7 leaves 3 bytes to look
    // through.
    const void* end = std::memchr(start, '\0', table->sh_size - offset);
    if (end == nullptr) return {};
    return std::string(start, static_cast<const char*>(end));
}

}  // namespace

bool looksLikeElf(const std::vector<std::uint8_t>& bytes) {
    return bytes.size() >= SELFMAG && std::memcmp(bytes.data(), ELFMAG, SELFMAG) == 0;
}

// Takes bytes by value and moves them into the result, so a caller that moves its vector in pays
// for no copy. On failure the partly filled object is dropped.
std::optional<ElfFile> ElfFile::read(std::vector<std::uint8_t> bytes, std::string& error) {
    if (!looksLikeElf(bytes)) {
        error = "not an ELF file";
        return std::nullopt;
    }
    // The magic proves just four bytes and EI_CLASS is index 4, so class and data encoding carry
    // their own size tests. Checking them ahead of the header's length gives a short 64-bit file
    // the more useful message.
    if (bytes.size() <= EI_CLASS || bytes[EI_CLASS] != ELFCLASS32) {
        error = "not a 32-bit ELF file";
        return std::nullopt;
    }
    if (bytes.size() <= EI_DATA || bytes[EI_DATA] != ELFDATA2LSB) {
        error = "not a little-endian ELF file";
        return std::nullopt;
    }
    const std::uint64_t fileSize = bytes.size();
    if (fileSize < sizeof(Elf32_Ehdr)) {
        error = truncated("the ELF header", sizeof(Elf32_Ehdr), fileSize);
        return std::nullopt;
    }
    if (bytes[EI_VERSION] != EV_CURRENT) {
        error = "ELF version " + std::to_string(bytes[EI_VERSION]) + " (expected " + std::to_string(EV_CURRENT) + ")";
        return std::nullopt;
    }
    ElfFile out;
    // The parameter must not be used after this move; file names the vector in its new place, and
    // fileSize was taken beforehand.
    out.bytes_ = std::move(bytes);
    const std::vector<std::uint8_t>& file = out.bytes_;
    const auto eh = entryAt<Elf32_Ehdr>(file, 0);
    out.machine_ = eh.e_machine;
    out.type_ = eh.e_type;

    // The section table, when there is one (a stripped image may have none).
    // Its first entry holds the counts that do not fit the header.
    std::vector<Elf32_Shdr> sections;
    if (eh.e_shoff != 0) {
        if (eh.e_shentsize != sizeof(Elf32_Shdr)) {
            error = "section headers of " + std::to_string(eh.e_shentsize) + " bytes (expected " +
                    std::to_string(sizeof(Elf32_Shdr)) + ")";
            return std::nullopt;
        }
        // A zero e_shnum with a table present means that the count is in entry 0. One entry is
        // checked first so that it can be read, then the real count is checked again. With sh_size
        // 70000 the first check covers 40 bytes and the second 2800000.
        std::uint64_t count = eh.e_shnum != 0 ? eh.e_shnum : 1;
        if (!inside(eh.e_shoff, count * sizeof(Elf32_Shdr), fileSize)) {
            error = truncated("the section table", eh.e_shoff + count * sizeof(Elf32_Shdr), fileSize);
            return std::nullopt;
        }
        if (eh.e_shnum == 0) count = entryAt<Elf32_Shdr>(file, eh.e_shoff).sh_size;
        if (!inside(eh.e_shoff, count * sizeof(Elf32_Shdr), fileSize)) {
            error = truncated("the section table", eh.e_shoff + count * sizeof(Elf32_Shdr), fileSize);
            return std::nullopt;
        }
        for (std::uint64_t i = 0; i < count; ++i)
            sections.push_back(entryAt<Elf32_Shdr>(file, eh.e_shoff + i * sizeof(Elf32_Shdr)));
    }

    // Program headers.
    std::uint64_t phnum = eh.e_phnum;
    // PN_XNUM marks a count too large for the 16-bit field; the real one is in sh_info of section
    // 0.
    if (phnum == PN_XNUM) {
        if (sections.empty()) {
            error = "unreadable program header count (it is in a section table the file does not have)";
            return std::nullopt;
        }
        phnum = sections[0].sh_info;
    }
    if (phnum != 0) {
        if (eh.e_phentsize != sizeof(Elf32_Phdr)) {
            error = "program headers of " + std::to_string(eh.e_phentsize) + " bytes (expected " +
                    std::to_string(sizeof(Elf32_Phdr)) + ")";
            return std::nullopt;
        }
        const std::uint64_t size = phnum * sizeof(Elf32_Phdr);
        if (!inside(eh.e_phoff, size, fileSize)) {
            error = truncated("the program header table", eh.e_phoff + size, fileSize);
            return std::nullopt;
        }
        for (std::uint64_t i = 0; i < phnum; ++i) {
            const auto p = entryAt<Elf32_Phdr>(file, eh.e_phoff + i * sizeof(Elf32_Phdr));
            // Contents are checked for PT_LOAD alone. Other segments are listed too, so their
            // offset and size need a check before use.
            if (p.p_type == PT_LOAD && !inside(p.p_offset, p.p_filesz, fileSize)) {
                error = truncated("the contents of program header " + std::to_string(i),
                                  std::uint64_t{p.p_offset} + p.p_filesz, fileSize);
                return std::nullopt;
            }
            // The order must follow the members of Segment: they are all 32-bit numbers, so a swap
            // would still compile.
            out.segments_.push_back({p.p_type, p.p_offset, p.p_vaddr, p.p_paddr, p.p_filesz, p.p_memsz});
        }
    }
    if (sections.empty()) return out;

    for (std::size_t i = 0; i < sections.size(); ++i) {
        const Elf32_Shdr& sh = sections[i];
        // Entry 0 is left out because its size may be a section count, and SHT_NOBITS sections
        // take no bytes in the file.
        if (i != 0 && sh.sh_type != SHT_NOBITS && !inside(sh.sh_offset, sh.sh_size, fileSize)) {
            error = truncated("section " + std::to_string(i), std::uint64_t{sh.sh_offset} + sh.sh_size, fileSize);
            return std::nullopt;
        }
    }
    std::uint32_t namesIndex = eh.e_shstrndx;
    // An index too large for the header is kept in sh_link of section 0.
    if (namesIndex == SHN_XINDEX) namesIndex = sections[0].sh_link;
    if (namesIndex != SHN_UNDEF && namesIndex >= sections.size()) {
        error = "unreadable section name table (section " + std::to_string(namesIndex) + " of " +
                std::to_string(sections.size()) + ")";
        return std::nullopt;
    }
    // Points into sections, which must not grow from here on. Without a name table the sections
    // are still listed, with empty names.
    const Elf32_Shdr* names = namesIndex != SHN_UNDEF ? &sections[namesIndex] : nullptr;
    // Entry 0 is the null section, not one of the file's.
    for (std::size_t i = 1; i < sections.size(); ++i) {
        const Elf32_Shdr& sh = sections[i];
        out.sections_.push_back({nameIn(file, names, sh.sh_name), sh.sh_type, sh.sh_flags, sh.sh_addr, sh.sh_offset, sh.sh_size});
    }

    for (const Elf32_Shdr& sh : sections) {
        if (sh.sh_type != SHT_SYMTAB || sh.sh_entsize != sizeof(Elf32_Sym)) continue;
        // A link outside the table costs the symbols their names, not their entries.
        const Elf32_Shdr* strings = sh.sh_link < sections.size() ? &sections[sh.sh_link] : nullptr;
        // A partial entry at the end is dropped: 40 bytes at 16 each give a count of 2, so one
        // symbol after the null one.
        const std::size_t count = sh.sh_size / sizeof(Elf32_Sym);
        // Entry 0 is the null symbol.
        for (std::size_t k = 1; k < count; ++k) {
            const auto sym = entryAt<Elf32_Sym>(file, sh.sh_offset + k * sizeof(Elf32_Sym));
            out.symbols_.push_back({nameIn(file, strings, sym.st_name), sym.st_value, sym.st_size,
                                    static_cast<unsigned>(ELF32_ST_TYPE(sym.st_info)), sym.st_shndx});
        }
    }
    return out;
}

std::optional<ElfFile::Section> ElfFile::section(const std::string& name) const {
    for (const Section& s : sections_)
        if (s.name == name) return s;
    return std::nullopt;
}

// Returns a copy of the first match in file order; a local name that several source files share
// finds just the earliest.
std::optional<ElfFile::Symbol> ElfFile::symbol(const std::string& name) const {
    for (const Symbol& s : symbols_)
        if (s.name == name) return s;
    return std::nullopt;
}

}  // namespace emu

#include "elf_file.hpp"

#include <gelf.h>
#include <libelf.h>

#include <cstring>
#include <memory>

namespace emu {
namespace {

struct ElfCloser {
    void operator()(Elf* e) const { elf_end(e); }
};

std::string libelfError() {
    const char* text = elf_errmsg(-1);
    return text != nullptr ? text : "unknown libelf error";
}

bool inside(std::uint64_t offset, std::uint64_t size, std::uint64_t fileSize) {
    return offset <= fileSize && size <= fileSize - offset;
}

std::string truncated(const std::string& what, std::uint64_t end, std::uint64_t fileSize) {
    return "truncated file: " + what + " ends at byte " + std::to_string(end) + " of a file of " +
           std::to_string(fileSize) + " bytes";
}

}  // namespace

bool looksLikeElf(const std::vector<std::uint8_t>& bytes) {
    return bytes.size() >= SELFMAG && std::memcmp(bytes.data(), ELFMAG, SELFMAG) == 0;
}

std::optional<ElfFile> ElfFile::read(std::vector<std::uint8_t> bytes, std::string& error) {
    if (!looksLikeElf(bytes)) {
        error = "not an ELF file";
        return std::nullopt;
    }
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
    if (elf_version(EV_CURRENT) == EV_NONE) {
        error = "libelf: " + libelfError();
        return std::nullopt;
    }
    ElfFile out;
    out.bytes_ = std::move(bytes);
    std::unique_ptr<Elf, ElfCloser> elf(elf_memory(reinterpret_cast<char*>(out.bytes_.data()), out.bytes_.size()));
    if (!elf || elf_kind(elf.get()) != ELF_K_ELF) {
        error = "not a readable ELF file (" + libelfError() + ")";
        return std::nullopt;
    }
    GElf_Ehdr header;
    const GElf_Ehdr* eh = gelf_getehdr(elf.get(), &header);
    if (eh == nullptr) {
        error = "unreadable ELF header (" + libelfError() + ")";
        return std::nullopt;
    }
    out.machine_ = eh->e_machine;
    out.type_ = eh->e_type;

    // Program headers.
    std::size_t phnum = 0;
    if (elf_getphdrnum(elf.get(), &phnum) != 0) {
        error = "unreadable program header count (" + libelfError() + ")";
        return std::nullopt;
    }
    if (phnum != 0) {
        if (eh->e_phentsize != sizeof(Elf32_Phdr)) {
            error = "program headers of " + std::to_string(eh->e_phentsize) + " bytes (expected " +
                    std::to_string(sizeof(Elf32_Phdr)) + ")";
            return std::nullopt;
        }
        const std::uint64_t size = static_cast<std::uint64_t>(phnum) * sizeof(Elf32_Phdr);
        if (!inside(eh->e_phoff, size, fileSize)) {
            error = truncated("the program header table", eh->e_phoff + size, fileSize);
            return std::nullopt;
        }
        // Copied out by gelf: the tables of a file in memory need not be aligned.
        for (std::size_t i = 0; i < phnum; ++i) {
            GElf_Phdr p;
            if (gelf_getphdr(elf.get(), static_cast<int>(i), &p) == nullptr) {
                error = "unreadable program header " + std::to_string(i) + " (" + libelfError() + ")";
                return std::nullopt;
            }
            if (p.p_type == PT_LOAD && !inside(p.p_offset, p.p_filesz, fileSize)) {
                error = truncated("the contents of program header " + std::to_string(i), p.p_offset + p.p_filesz, fileSize);
                return std::nullopt;
            }
            out.segments_.push_back({p.p_type, static_cast<std::uint32_t>(p.p_offset), static_cast<std::uint32_t>(p.p_vaddr),
                                     static_cast<std::uint32_t>(p.p_paddr), static_cast<std::uint32_t>(p.p_filesz),
                                     static_cast<std::uint32_t>(p.p_memsz)});
        }
    }

    // Sections (a stripped image may have none). The table's place is checked
    // from the header itself: libelf sees no sections in a table cut off.
    if (eh->e_shoff != 0) {
        const std::uint64_t count = eh->e_shnum != 0 ? eh->e_shnum : 1;  // 0: the count is in the first entry
        const std::uint64_t size = count * eh->e_shentsize;
        if (!inside(eh->e_shoff, size, fileSize)) {
            error = truncated("the section table", eh->e_shoff + size, fileSize);
            return std::nullopt;
        }
    }
    std::size_t shnum = 0;
    if (elf_getshdrnum(elf.get(), &shnum) != 0) {
        error = "unreadable section count (" + libelfError() + ")";
        return std::nullopt;
    }
    if (shnum == 0) return out;
    if (eh->e_shentsize != sizeof(Elf32_Shdr)) {
        error = "section headers of " + std::to_string(eh->e_shentsize) + " bytes (expected " +
                std::to_string(sizeof(Elf32_Shdr)) + ")";
        return std::nullopt;
    }
    {
        const std::uint64_t size = static_cast<std::uint64_t>(shnum) * sizeof(Elf32_Shdr);
        if (!inside(eh->e_shoff, size, fileSize)) {
            error = truncated("the section table", eh->e_shoff + size, fileSize);
            return std::nullopt;
        }
    }
    std::size_t names = 0;
    if (elf_getshdrstrndx(elf.get(), &names) != 0) {
        error = "unreadable section name table (" + libelfError() + ")";
        return std::nullopt;
    }
    std::vector<Elf_Scn*> symbolTables;
    for (Elf_Scn* scn = elf_nextscn(elf.get(), nullptr); scn != nullptr; scn = elf_nextscn(elf.get(), scn)) {
        GElf_Shdr sh;
        if (gelf_getshdr(scn, &sh) == nullptr) {
            error = "unreadable section header (" + libelfError() + ")";
            return std::nullopt;
        }
        if (sh.sh_type != SHT_NOBITS && !inside(sh.sh_offset, sh.sh_size, fileSize)) {
            error = truncated("section " + std::to_string(elf_ndxscn(scn)), sh.sh_offset + sh.sh_size, fileSize);
            return std::nullopt;
        }
        const char* name = elf_strptr(elf.get(), names, sh.sh_name);
        out.sections_.push_back({name != nullptr ? name : "", sh.sh_type, static_cast<std::uint32_t>(sh.sh_flags),
                                 static_cast<std::uint32_t>(sh.sh_addr), static_cast<std::uint32_t>(sh.sh_offset),
                                 static_cast<std::uint32_t>(sh.sh_size)});
        if (sh.sh_type == SHT_SYMTAB) symbolTables.push_back(scn);
    }

    for (Elf_Scn* scn : symbolTables) {
        GElf_Shdr sh;
        gelf_getshdr(scn, &sh);
        if (sh.sh_entsize != sizeof(Elf32_Sym)) continue;
        Elf_Data* data = elf_getdata(scn, nullptr);
        if (data == nullptr || data->d_buf == nullptr) continue;
        const std::size_t count = data->d_size / sizeof(Elf32_Sym);
        for (std::size_t k = 1; k < count; ++k) {
            Elf32_Sym sym;
            std::memcpy(&sym, static_cast<const char*>(data->d_buf) + k * sizeof(Elf32_Sym), sizeof sym);
            const char* name = elf_strptr(elf.get(), static_cast<std::size_t>(sh.sh_link), sym.st_name);
            out.symbols_.push_back(
                {name != nullptr ? name : "", sym.st_value, sym.st_size, static_cast<unsigned>(ELF32_ST_TYPE(sym.st_info)),
                 sym.st_shndx});
        }
    }
    return out;
}

std::optional<ElfFile::Section> ElfFile::section(const std::string& name) const {
    for (const Section& s : sections_)
        if (s.name == name) return s;
    return std::nullopt;
}

std::optional<ElfFile::Symbol> ElfFile::symbol(const std::string& name) const {
    for (const Symbol& s : symbols_)
        if (s.name == name) return s;
    return std::nullopt;
}

}  // namespace emu

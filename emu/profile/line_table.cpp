/*
 * Reads the line tables of all compilation units into one flat array of rows sorted by address,
 * then answers lookups by binary search. All the work with libdw happens in the constructor, which
 * copies what it needs, so the file is closed again before the first lookup. A failure leaves the
 * array empty and the reason in why_.
 */
#include "line_table.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>

#include <dwarf.h>
#include <elfutils/libdw.h>

namespace emu {

LineTable::LineTable(const std::string& path) {
    if (path.empty()) {
        why_ = "a raw image has no debug information";
        return;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        why_ = path + ": " + std::strerror(errno);
        return;
    }
    Dwarf* dwarf = dwarf_begin(fd, DWARF_C_READ);
    if (dwarf == nullptr) {
        why_ = path + ": no DWARF debug information";
        ::close(fd);
        return;
    }
    std::map<std::string, std::uint32_t> fileIndex;
    Dwarf_Off offset = 0, next = 0;
    std::size_t headerSize = 0;
    while (dwarf_nextcu(dwarf, offset, &next, &headerSize, nullptr, nullptr, nullptr) == 0) {
        Dwarf_Die cu;
        Dwarf_Lines* lines = nullptr;
        std::size_t count = 0;
        // The unit's own entry lies just behind its header, hence offset + headerSize. A unit
        // without a line table is passed over and the loop goes on to the next.
        if (dwarf_offdie(dwarf, offset + headerSize, &cu) != nullptr && dwarf_getsrclines(&cu, &lines, &count) == 0) {
            // Names relative to the compilation's directory are made whole.
            Dwarf_Attribute attribute;
            const char* compDir = dwarf_formstring(dwarf_attr(&cu, DW_AT_comp_dir, &attribute));
            const std::filesystem::path base = compDir != nullptr ? compDir : "";
            for (std::size_t i = 0; i < count; ++i) {
                Dwarf_Line* l = dwarf_onesrcline(lines, i);
                Dwarf_Addr address = 0;
                int number = 0;
                bool end = false;
                if (l == nullptr || dwarf_lineaddr(l, &address) != 0 || dwarf_lineno(l, &number) != 0 ||
                    dwarf_lineendsequence(l, &end) != 0)
                    continue;
                const char* file = dwarf_linesrc(l, nullptr, nullptr);
                // Joining with an absolute file name drops the base. A relative one is resolved by
                // text alone, without touching the disk: /src/build and ../main.cpp give
                // /src/main.cpp.
                const std::string name =
                    file == nullptr ? std::string() : (base / file).lexically_normal().string();
                // Each distinct name is stored once and rows refer to it by index, so units that
                // share a header share its entry too.
                const auto [it, added] = fileIndex.try_emplace(name, static_cast<std::uint32_t>(files_.size()));
                if (added) files_.push_back(name);
                rows_.push_back({static_cast<std::uint32_t>(address), end, it->second, number});
            }
        }
        offset = next;
    }
    // libdw does not close a descriptor that its caller opened, so that is done separately
    // afterwards.
    dwarf_end(dwarf);
    ::close(fd);
    // By address; at one address an end of sequence before the row that starts the next one.
    std::stable_sort(rows_.begin(), rows_.end(), [](const Row& a, const Row& b) {
        return a.address != b.address ? a.address < b.address : a.endSequence && !b.endSequence;
    });
    if (rows_.empty()) why_ = path + ": no DWARF line tables";
}

// With rows at 0x100 and 0x108, address 0x104 gets the row of 0x100. Where one sequence ends at
// the address at which another starts, the sort order makes the starting row the last one, so the
// lookup finds it.
LineTable::Line LineTable::at(std::uint32_t address) const {
    // The last row at or before the address, unless it ends a sequence.
    auto it = std::upper_bound(rows_.begin(), rows_.end(), address,
                               [](std::uint32_t a, const Row& r) { return a < r.address; });
    // The address lies below the first row, or there are no rows; stepping back from here would
    // leave the array.
    if (it == rows_.begin()) return {};
    --it;
    if (it->endSequence || it->line == 0) return {};
    return {files_[it->file], it->line};
}

}  // namespace emu

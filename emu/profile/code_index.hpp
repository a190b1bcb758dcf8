#pragma once
// The function of each code address, read from flat tables in place of a
// search of the symbol table per block.
//
// The tables cover the address ranges that the functions span (one entry per
// halfword; functions closer than a gap share a table), filled from the
// symbol table's own lookup, so each entry is what that lookup answers. Each
// entry also keeps a slot for the profiler's counts of that instruction.
// Addresses outside the tables and odd addresses are looked up in the symbol
// table.
#include <cstdint>
#include <vector>

#include "emu/image/firmware_image.hpp"

namespace emu {

class CodeIndex {
public:
    explicit CodeIndex(const SymbolTable& symbols);

    struct Entry {
        std::int32_t function = -1;  // as SymbolTable::functionAt
        std::uint32_t counts = 0;    // the user's slot + 1; 0 while it has none
    };
    // The entry of an address, or nullptr when no table covers it.
    Entry* find(std::uint32_t address) {
        for (Table& t : tables_) {
            const std::uint32_t offset = address - t.base;
            if (offset < t.bytes && (offset & 1u) == 0) return &t.entries[offset >> 1];
        }
        return nullptr;
    }
    int functionAt(std::uint32_t address) const;

private:
    struct Table {
        std::uint32_t base = 0;
        std::uint32_t bytes = 0;
        std::vector<Entry> entries;
    };
    const SymbolTable* symbols_;
    std::vector<Table> tables_;
};

}  // namespace emu

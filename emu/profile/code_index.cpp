#include "code_index.hpp"

#include <algorithm>

namespace emu {

namespace {
// Functions at most this far apart share a table: the literal pools and
// read-only data between them cost less than a second table's check.
constexpr std::uint64_t joinGap = 64 * 1024;
// A wider span (a symbol with a wild size) gets no table: the search serves it.
constexpr std::uint64_t largestTable = 16 * 1024 * 1024;
}

CodeIndex::CodeIndex(const SymbolTable& symbols) : symbols_(&symbols) {
    struct Span {
        std::uint64_t begin, end;
    };
    std::vector<Span> spans;
    for (const Symbol& s : symbols.functions()) {
        const std::uint64_t begin = s.address & ~1u;
        const std::uint64_t end = std::uint64_t{s.address} + (s.size == 0 ? 2 : s.size);
        if (!spans.empty() && begin <= spans.back().end + joinGap)
            spans.back().end = std::max(spans.back().end, end);
        else
            spans.push_back({begin, end});
    }
    for (const Span& span : spans) {
        const std::uint64_t end = std::min<std::uint64_t>(span.end, 0x1'0000'0000u) + 1 & ~std::uint64_t{1};
        if (end - span.begin > largestTable) continue;
        Table t;
        t.base = static_cast<std::uint32_t>(span.begin);
        t.bytes = static_cast<std::uint32_t>(end - span.begin);
        t.entries.resize(t.bytes / 2);
        for (std::uint32_t i = 0; i < t.entries.size(); ++i)
            t.entries[i].function = symbols.functionAt(t.base + 2 * i);
        tables_.push_back(std::move(t));
    }
}

int CodeIndex::functionAt(std::uint32_t address) const {
    for (const Table& t : tables_) {
        const std::uint32_t offset = address - t.base;
        if (offset < t.bytes && (offset & 1u) == 0) return t.entries[offset >> 1].function;
    }
    return symbols_->functionAt(address);
}

}  // namespace emu

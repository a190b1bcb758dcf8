// The profiler's flat address tables answer what the symbol table's search
// does, for every layout of functions: near and far apart, nested, sizeless,
// in RAM, at the top of the address space, with a wild size, or none at all.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "emu/profile/code_index.hpp"

namespace emu {
namespace {

struct Layout {
    const char* what;
    std::vector<Symbol> functions;
    std::vector<std::uint32_t> alsoProbe;
};

// Addresses around each function's start and end, even and odd, and the
// ones a case names.
std::vector<std::uint32_t> probes(const Layout& layout) {
    std::vector<std::uint32_t> out = layout.alsoProbe;
    for (const std::uint32_t a : {0u, 1u, 2u, 0xFFFF'FFFEu, 0xFFFF'FFFFu}) out.push_back(a);
    for (const Symbol& s : layout.functions) {
        for (const std::uint32_t edge : {s.address, s.address + s.size, s.address + 2}) {
            for (std::uint32_t d = 0; d < 0x40; ++d) {
                out.push_back(edge + d);
                out.push_back(edge - d);
            }
        }
    }
    return out;
}

TEST(CodeIndex, AnswersAsTheSymbolTableForEachLayout) {
    const std::vector<Layout> layouts = {
        {"no functions", {}, {0x100, 0x1000'0000}},
        {"adjacent in flash, with a gap of a literal pool",
         {{"a", 0x100, 0x40, true}, {"b", 0x140, 0x20, true}, {"c", 0x180, 0x10, true}},
         {0x160, 0x17E}},
        {"a function without a size between sized ones",
         {{"a", 0x200, 0x10, true}, {"nosize", 0x210, 0, true}, {"b", 0x220, 0x10, true}},
         {}},
        {"one nested in a larger one", {{"outer", 0x400, 0x100, true}, {"inner", 0x420, 0x10, true}}, {0x440, 0x4FE}},
        {"flash and RAM far apart, in two tables",
         {{"boot", 0xC0, 0x80, true}, {"fast", 0x1000'0100, 0x40, true}, {"usb", 0x2000'4000, 0x20, true}},
         {0x1'0000, 0x1000'0000, 0x2000'0000}},
        {"farther than the join gap by a little",
         {{"a", 0x0, 0x10, true}, {"b", 0x1'0012, 0x10, true}, {"c", 0x1'0010 + 0x1'0000 + 0x24, 0x8, true}},
         {0x8000, 0x1'0010}},
        {"a wild size, too wide for a table",
         {{"wild", 0x300, 0xF000'0000u, true}, {"after", 0xF800'0000u, 0x10, true}},
         {0x8000'0000u, 0xEFFF'FFFEu, 0xF000'02FEu}},
        {"a wild size next to a function close by", {{"wild", 0x300, 0xF000'0000u, true}, {"near", 0xF000'0400u, 0x10, true}}, {}},
        {"at the top of the address space", {{"top", 0xFFFF'FFF0u, 0x40, true}}, {0xFFFF'FFF8u}},
    };
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.what);
        SymbolTable symbols;
        for (const Symbol& s : layout.functions) symbols.add(s);
        symbols.finish();
        CodeIndex index(symbols);
        for (const std::uint32_t a : probes(layout)) {
            const int expected = symbols.functionAt(a);
            ASSERT_EQ(index.functionAt(a), expected) << "at 0x" << std::hex << a;
            if (const CodeIndex::Entry* e = index.find(a)) ASSERT_EQ(e->function, expected) << "at 0x" << std::hex << a;
        }
    }
}

}  // namespace
}  // namespace emu

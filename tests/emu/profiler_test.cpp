// The profiler's attribution: self cycles to the running function,
// inclusive cycles up the call stack, kept through calls, returns and exceptions.
#include <gtest/gtest.h>

#include <map>

#include "emu/profile/profiler.hpp"

namespace emu {
namespace {

TEST(Profiler, ChargesCallersInclusiveAndCalleesSelf) {
    SymbolTable symbols;
    symbols.add({"_Z4mainv", 0x100, 0x40, true});
    symbols.add({"_Z4drawv", 0x200, 0x40, true});
    symbols.add({"_Z4tickv", 0x300, 0x10, true});
    symbols.finish();
    const int main = symbols.functionAt(0x100), draw = symbols.functionAt(0x200), tick = symbols.functionAt(0x300);
    Profiler p(symbols);
    p.onBlock(0x100, main, 10, false, 0);
    p.onBlock(0x200, draw, 100, true, 0x108);  // main calls draw, back at 0x108
    p.onExceptionEntry(tick, 0x210, 15);       // SysTick interrupts draw
    p.onBlock(0x300, tick, 5, false, 0);
    p.onExceptionReturn(10);
    p.onBlock(0x210, draw, 50, false, 0);
    p.onBlock(0x108, main, 7, false, 0);       // draw returned
    p.onBlock(0x10C, main, 3, false, 0);

    EXPECT_EQ(p.total(), 200u);
    std::map<std::string, Profiler::Entry> byName;
    for (const auto& e : p.top(10)) byName[e.name] = e;
    EXPECT_EQ(byName["main()"].self, 20u);
    EXPECT_EQ(byName["main()"].inclusive, 200u);
    EXPECT_EQ(byName["draw()"].self, 150u);
    EXPECT_EQ(byName["draw()"].inclusive, 180u) << "its own cycles and the interrupt's";
    EXPECT_EQ(byName["draw()"].calls, 1u);
    EXPECT_EQ(byName["tick()"].self, 30u);
    EXPECT_EQ(p.top(1)[0].name, "draw()");
    EXPECT_EQ(p.inclusiveOf("draw("), 180u);
}

TEST(Profiler, CountsCyclesPerPass) {
    SymbolTable symbols;
    Profiler p(symbols);
    p.onPassEnd(1000);
    p.onPassEnd(2500);
    p.restart(2500);
    p.onPassEnd(2600);
    ASSERT_EQ(p.passCycles().size(), 1u);
    EXPECT_EQ(p.passCycles()[0], 100u);
}

}  // namespace
}  // namespace emu

namespace emu {
namespace {

std::map<std::string, std::uint64_t> foldedByStack(const Profiler& p) {
    std::map<std::string, std::uint64_t> out;
    for (const Profiler::Stack& s : p.stacks()) {
        std::string key;
        for (const std::string& f : s.frames) key += (key.empty() ? "" : ";") + f;
        out[key] += s.cycles;
    }
    return out;
}

// Calls make frames, a branch into another function (a tail call) puts it
// above the frame it left, an interrupt is a frame of its own over what it
// interrupted, and sleep is "(asleep)" on the stack that slept.
TEST(Profiler, ChargesEachStackAndCountsEntriesByCallOrBranch) {
    SymbolTable symbols;
    symbols.add({"_Z4mainv", 0x100, 0x40, true});
    symbols.add({"_Z4drawv", 0x200, 0x40, true});
    symbols.add({"_Z4tickv", 0x300, 0x10, true});
    symbols.add({"_Z4fillv", 0x400, 0x40, true});
    symbols.finish();
    const int main = symbols.functionAt(0x100), draw = symbols.functionAt(0x200), tick = symbols.functionAt(0x300),
              fill = symbols.functionAt(0x400);
    Profiler p(symbols);
    p.onBlock(0x100, main, 10, false, 0);
    p.onBlock(0x200, draw, 100, true, 0x108);  // main calls draw
    p.onExceptionEntry(tick, 0x210, 15);       // SysTick interrupts draw
    p.onBlock(0x300, tick, 5, false, 0);
    p.onExceptionReturn(10);
    p.onBlock(0x210, draw, 50, false, 0, true);
    p.onBlock(0x400, fill, 40, false, 0);      // draw branches to fill (a tail call)
    p.onBlock(0x410, fill, 8, false, 0, true);
    p.onBlock(0x400, fill, 40, false, 0);      // fill's own loop back to its start: no entry
    p.onBlock(0x108, main, 7, false, 0);       // fill returns for draw
    p.onSleep(33);

    const std::map<std::string, std::uint64_t> expected = {
        {"main()", 10 + 7},
        {"main();draw()", 150},
        {"main();draw();tick()", 30},
        {"main();draw();fill()", 88},
        {"main();(asleep)", 33},
    };
    EXPECT_EQ(foldedByStack(p), expected);
    EXPECT_EQ(p.total(), 10u + 7 + 150 + 30 + 88 + 33);
    std::map<std::string, Profiler::Entry> byName;
    for (const auto& e : p.top(10)) byName[e.name] = e;
    EXPECT_EQ(byName["fill()"].calls, 0u);
    EXPECT_EQ(byName["fill()"].entries, 1u) << "entered once, by a branch; its loop back to the start is no entry";
    EXPECT_EQ(byName["draw()"].entries, 1u);
    EXPECT_EQ(byName["tick()"].entries, 1u);
    const auto& counts = p.instructions();
    ASSERT_EQ(counts.count(0x400), 1u);
    EXPECT_EQ(counts.at(0x400).count, 2u);
    EXPECT_EQ(counts.at(0x400).cycles, 80u);
    EXPECT_EQ(counts.at(0x410).taken, 1u);
}

TEST(Profiler, InclusiveCountsRecursionOnceAndRestartsFromZero) {
    SymbolTable symbols;
    symbols.add({"_Z4mainv", 0x100, 0x40, true});
    symbols.add({"_Z4walkv", 0x200, 0x40, true});
    symbols.add({"_Z4leafv", 0x300, 0x10, true});
    symbols.finish();
    const int main = symbols.functionAt(0x100), walk = symbols.functionAt(0x200), leaf = symbols.functionAt(0x300);
    Profiler p(symbols);
    p.onBlock(0x100, main, 10, false, 0);
    p.onBlock(0x200, walk, 20, true, 0x104);
    p.onBlock(0x200, walk, 30, true, 0x204);  // walk calls itself
    p.onBlock(0x300, leaf, 40, true, 0x208);
    p.refund(leaf, 5);
    p.onBlock(0x208, walk, 6, false, 0);  // leaf returned
    p.onBlock(0x204, walk, 4, false, 0);  // the inner walk returned
    p.onBlock(0x104, main, 1, false, 0);  // the outer one
    p.onBlock(0x1000'0040, -1, 3, false, 0);  // code in RAM without a symbol, jumped to
    p.onBlock(0x101, main, 2, false, 0);  // an odd address counts apart from its neighbour
    struct Want {
        const char* name;
        std::uint64_t self, inclusive;
    };
    const auto check = [&p](const std::vector<Want>& want) {
        std::map<std::string, Profiler::Entry> byName;
        for (const auto& e : p.top(10)) byName[e.name] = e;
        ASSERT_EQ(byName.size(), want.size());
        for (const Want& w : want) {
            SCOPED_TRACE(w.name);
            ASSERT_EQ(byName.count(w.name), 1u);
            EXPECT_EQ(byName[w.name].self, w.self);
            EXPECT_EQ(byName[w.name].inclusive, w.inclusive);
        }
    };
    check({{"main()", 13, 108}, {"walk()", 60, 95}, {"leaf()", 35, 35}, {"(no symbol)", 3, 3}});
    EXPECT_EQ(p.inclusiveOf("walk("), 95u) << "the recursive call counts once";
    EXPECT_EQ(p.total(), 111u);
    const auto counts = p.instructions();
    EXPECT_EQ(counts.size(), 8u);
    EXPECT_EQ(counts.at(0x200).count, 2u);
    EXPECT_EQ(counts.at(0x200).cycles, 50u);
    EXPECT_EQ(counts.at(0x1000'0040).cycles, 3u);
    EXPECT_EQ(counts.at(0x101).cycles, 2u);
    EXPECT_EQ(counts.at(0x100).cycles, 10u);

    p.restart(0);
    check({});
    p.onBlock(0x300, leaf, 7, true, 0x108);  // main, still at the bottom, calls leaf
    p.onBlock(0x1000'0040, -1, 1, false, 0);
    check({{"leaf()", 7, 8}, {"main()", 0, 8}, {"(no symbol)", 1, 1}});  // RAM code reached by a branch from leaf
    const auto since = p.instructions();
    EXPECT_EQ(since.size(), 2u) << "only what ran since the restart";
    EXPECT_EQ(since.at(0x300).count, 1u);
    EXPECT_EQ(since.at(0x1000'0040).count, 1u);
}

}  // namespace
}  // namespace emu

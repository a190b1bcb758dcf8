// The profiler's attribution: self cycles to the running function,
// inclusive cycles up the call stack, kept through calls, returns and exceptions.
#include <gtest/gtest.h>

#include <map>

#include "profiler.hpp"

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

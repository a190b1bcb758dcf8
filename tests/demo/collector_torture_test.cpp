// The demo with the collector under stress shows, pass by pass, what a
// normal run shows: with a full collection before every allocation, and with
// the smallest heap that runs it. Buttons open and leave the pause menu and
// restart the console, so the menu's strings and a fresh heap are included.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host_console.hpp"
#include "panel_compare.hpp"
#include "press_script.hpp"
#include "runtime/heap.hpp"

int consoleMain();

namespace {

constexpr std::uint64_t passes = 120;
constexpr const char* presses = "A@5,B@9,Reset@14,A@18,Reset@40,B@45,B@50,A@55,Flash@80";
// The smallest desktop heap that runs the demo (bytes): `soak smallest-heap`
// finds it; 8 bytes less runs out of memory.
constexpr std::size_t smallestHeap = 2584;

struct RunRecord {
    std::vector<Panel> panels;
    std::string serial;
    std::uint64_t collections = 0, allocations = 0;  // over every start of the console
};

RunRecord run(bool torture, std::size_t heapBytes) {
    std::string error;
    const auto script = sim::PressScript::parse(presses, error);
    EXPECT_TRUE(script.has_value()) << error;
    host::HostConsole::Options o;
    o.collectEveryAllocation = torture;
    o.heapBytes = heapBytes;
    host::HostConsole console(&consoleMain, o);
    RunRecord r;
    gc::Stats last;
    for (std::uint64_t pass = 1; pass <= passes; ++pass) {
        if (!console.runPass(script->at(pass))) break;
        const gc::Stats s = gc::stats();
        if (s.allocations < last.allocations) r.collections += last.collections, r.allocations += last.allocations;
        last = s;
        r.panels.push_back(console.lcd().panel());
    }
    r.collections += last.collections;
    r.allocations += last.allocations;
    r.serial = console.serial();
    return r;
}

struct Mode {
    const char* name;
    bool torture;
    std::size_t heapBytes;  // 0: the firmware's
};

TEST(CollectorTorture, DemoShowsEveryPanelAsANormalRunDoes) {
    const RunRecord normal = run(false, 0);
    ASSERT_EQ(normal.panels.size(), passes);
    ASSERT_EQ(normal.serial, "");
    for (const Mode& m : {Mode{"a collection before every allocation", true, 0}, Mode{"smallest heap", false, smallestHeap},
                          Mode{"both", true, smallestHeap}}) {
        SCOPED_TRACE(m.name);
        const RunRecord r = run(m.torture, m.heapBytes);
        EXPECT_EQ(r.serial, "") << "no fault line";
        ASSERT_EQ(r.panels.size(), passes);
        for (std::size_t i = 0; i < passes; ++i) ASSERT_TRUE(samePanel(r.panels[i], normal.panels[i])) << "pass " << i + 1;
        EXPECT_EQ(r.allocations, normal.allocations);
        if (m.torture) EXPECT_EQ(r.collections, r.allocations);
        // The small heap is tight: it collects in nearly every frame.
        else EXPECT_GT(r.collections, passes / 2);
    }
}

}  // namespace

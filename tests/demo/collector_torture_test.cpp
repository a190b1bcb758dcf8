// The demo with the collector under stress shows, pass by pass, what a
// normal run shows: with a full collection before every allocation, and with
// heaps down to the smallest that runs it. Buttons open and leave the pause
// menu and restart the console, so the menu's strings and a fresh heap are
// included.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "boards/host/host_console.hpp"
#include "panel_compare.hpp"
#include "sim/press_script.hpp"
#include "runtime/heap.hpp"

int consoleMain();

namespace {

constexpr std::uint64_t passes = 120;
constexpr const char* presses = "A@5,B@9,Reset@14,A@18,Reset@40,B@45,B@50,A@55,Flash@80";
// A tight heap that runs the demo in every build: the smallest is about 2,600 bytes
// in the release build (`soak smallest-heap`); the sanitizers' stack frames
// leave more stale words that the stack scan keeps, so it needs a little more.
constexpr std::size_t tightHeap = 3072;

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
    for (const Mode& m : {Mode{"a collection before every allocation", true, 0}, Mode{"tight heap", false, tightHeap},
                          Mode{"both", true, tightHeap}}) {
        SCOPED_TRACE(m.name);
        const RunRecord r = run(m.torture, m.heapBytes);
        EXPECT_EQ(r.serial, "") << "no fault line";
        ASSERT_EQ(r.panels.size(), passes);
        for (std::size_t i = 0; i < passes; ++i) ASSERT_TRUE(samePanel(r.panels[i], normal.panels[i])) << "pass " << i + 1;
        EXPECT_EQ(r.allocations, normal.allocations);
        if (m.torture) EXPECT_EQ(r.collections, r.allocations);
        // The heap is tight: it collects in nearly every frame.
        else EXPECT_GT(r.collections, passes / 2);
    }
}

// Around the smallest heap, each run either shows every panel as the normal
// run does or stops with "Out of memory" (every panel until then as in the
// normal run): never a wrong picture or another fault.
TEST(CollectorTorture, AHeapTooSmallEndsInOutOfMemoryAndNeverInAWrongPanel) {
    const RunRecord normal = run(false, 0);
    ASSERT_EQ(normal.panels.size(), passes);
    int ran = 0, outOfMemory = 0;
    for (const std::size_t heap : {std::size_t{1024}, std::size_t{2048}, std::size_t{2400}, std::size_t{2504},
                                   std::size_t{2576}, std::size_t{2584}, std::size_t{2592}, std::size_t{2656},
                                   std::size_t{2808}, tightHeap}) {
        SCOPED_TRACE("heap of " + std::to_string(heap) + " bytes");
        const RunRecord r = run(false, heap);
        if (r.panels.size() == passes) {
            EXPECT_EQ(r.serial, "");
            ++ran;
        } else {
            EXPECT_EQ(r.serial, "Out of memory\n");
            ++outOfMemory;
        }
        for (std::size_t i = 0; i < r.panels.size(); ++i) ASSERT_TRUE(samePanel(r.panels[i], normal.panels[i])) << "pass " << i + 1;
    }
    EXPECT_GT(ran, 0);
    EXPECT_GT(outOfMemory, 0);
}

}  // namespace

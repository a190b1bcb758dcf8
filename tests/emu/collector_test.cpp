// The collector on the chip: static references are roots without being
// registered, and the collector's test images (a collection before every
// allocation; the smallest heap) show every panel as the desktop build does.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "emu/app/emu_console.hpp"
#include "emu/image/firmware_image.hpp"
#include "boards/host/host_console.hpp"
#include "sim/press_script.hpp"

int consoleMain();

namespace emu {
namespace {

TEST(CollectorOnTheChip, StaticReferencesAreRootsWithoutRegistering) {
    if (std::string(EMU_STATICS_FIRMWARE_ELF).empty()) GTEST_SKIP() << "no test firmware: arm-none-eabi-gcc was not found";
    const LoadResult loaded = loadFirmware(EMU_STATICS_FIRMWARE_ELF, {true});
    ASSERT_TRUE(loaded.image.has_value()) << loaded.error;
    EmuConsole console(*loaded.image, {});
    ASSERT_TRUE(console.runPass({})) << console.stopMessage();
    EXPECT_EQ(console.serial(), "statics intact: 50 of 50 entries, 3 of 3 others, after 100 collections\n");
    EXPECT_TRUE(console.machine().hardFaults().empty());
}

// The collector's counts in the chip's RAM (gc::heapStats, 32-bit words).
struct ChipHeap {
    std::uint32_t heapBytes, allocations, collections;
};

ChipHeap chipHeap(const EmuConsole& c) {
    const auto at = c.machine().image().symbols.find("_ZN2gc9heapStatsE");
    EXPECT_TRUE(at.has_value());
    if (!at) return {};
    return {c.machine().readWord(*at), c.machine().readWord(*at + 8), c.machine().readWord(*at + 12)};
}

// Pixels that differ outside the status line's time text (each board's own clock).
int differing(const model::LcdController& a, const model::LcdController& b) {
    constexpr int w = model::LcdController::width, h = model::LcdController::height;
    int n = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < (y < h - 6 ? w : 188); ++x) n += a.pixel(x, y) != b.pixel(x, y);
    return n;
}

struct TestImage {
    const char* name;
    const char* path;
    bool collectsEveryAllocation;
};

TEST(CollectorOnTheChip, TestImagesShowEveryPanelAsTheDesktopBuild) {
    const TestImage images[] = {{"a collection before every allocation", EMU_GC_TORTURE_FIRMWARE_ELF, true},
                                {"smallest heap", EMU_SMALL_HEAP_FIRMWARE_ELF, false}};
    std::string error;
    // A, B, the pause menu left by "Continue" (once after going round the
    // items), and a restart.
    const auto script = sim::PressScript::parse("A@5,B@9,Reset@14,A@18,Reset@22,B@24,B@26,A@28,Flash@32", error);
    ASSERT_TRUE(script.has_value()) << error;
    for (const TestImage& image : images) {
        SCOPED_TRACE(image.name);
        if (std::string(image.path).empty()) GTEST_SKIP() << "no firmware image: arm-none-eabi-gcc was not found";
        const LoadResult loaded = loadFirmware(image.path, {true});
        ASSERT_TRUE(loaded.image.has_value()) << loaded.error;
        EmuConsole emulated(*loaded.image, {});
        host::HostConsole desktop(&consoleMain, {});
        std::uint64_t collections = 0, allocations = 0;
        ChipHeap last{};
        for (std::uint64_t pass = 1; pass <= EMU_EQUIVALENCE_FRAMES; ++pass) {
            SCOPED_TRACE("pass " + std::to_string(pass));
            ASSERT_TRUE(emulated.runPass(script->at(pass))) << emulated.stopMessage();
            ASSERT_TRUE(desktop.runPass(script->at(pass)));
            ASSERT_EQ(differing(emulated.lcd(), desktop.lcd()), 0);
            const ChipHeap now = chipHeap(emulated);
            if (now.allocations < last.allocations) collections += last.collections, allocations += last.allocations;
            last = now;
        }
        collections += last.collections;
        allocations += last.allocations;
        EXPECT_EQ(emulated.serial(), "") << "no fault line";
        EXPECT_TRUE(emulated.machine().hardFaults().empty());
        EXPECT_GT(allocations, 0u);
        if (image.collectsEveryAllocation) EXPECT_EQ(collections, allocations);
        else EXPECT_LT(last.heapBytes, 4096u) << "the heap is cut";
    }
}

}  // namespace
}  // namespace emu

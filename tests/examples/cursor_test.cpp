// The cursor example as a user runs it: the desktop program headless, and
// its firmware image under the emulator, each with the same buttons; the
// dumped panels are the cursor where the buttons put it, its position in the
// library's font, and the library's pause menu over it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "lcd/registers.hpp"
#include "sim/png_writer.hpp"
#include "screen/font.hpp"

namespace fs = std::filesystem;

namespace {

constexpr std::uint16_t black = 0x0000;
constexpr std::uint16_t green = 0x07E0;
constexpr std::uint16_t white = 0xFFFF;

// The panel the example shows with its cursor's top left pixel at (x, y):
// an 8 x 8 green square on black, and "x X y Y" in white from (0, 169).
std::vector<std::uint16_t> cursorPanel(int x, int y) {
    std::vector<std::uint16_t> panel(lcd::pixels, black);
    for (int r = y; r < y + 8; ++r)
        for (int c = x; c < x + 8; ++c) panel[static_cast<std::size_t>(r * lcd::width + c)] = green;
    const Font& font = TIC80::font();
    int pen = 0;
    for (const char ch : "x " + std::to_string(x) + " y " + std::to_string(y)) {
        const auto code = static_cast<std::uint8_t>(ch);
        for (int r = 0; r < font.height; ++r)
            for (int c = 0; c < 8; ++c)
                if ((font.row(code, r) >> c) & 1) panel[static_cast<std::size_t>((169 + r) * lcd::width + pen + c)] = white;
        pen += font.width(code) + 1;
    }
    return panel;
}

// Buttons by pass, and the panel after each pass named: the cursor's
// position, or the pause menu's box over the screen.
const char* const press = "A@3-5,B@6,A@8-32,B@34-53,A@55,B@55,Reset@57,A@60,Flash@63";
struct Expected {
    int pass;
    bool menu;
    int x, y;
    const char* why;
};
const Expected expected[] = {
    {1, false, 104, 80, "where it starts"},
    {2, false, 104, 80, "no button: it stays"},
    {5, false, 116, 80, "A held three passes: three steps right"},
    {6, false, 116, 84, "B: a step down"},
    {31, false, 212, 84, "A held: at the right edge"},
    {32, false, 0, 84, "one more step right: back at the left"},
    {52, false, 0, 160, "B held: at the bottom of the field"},
    {53, false, 0, 0, "one more step down: back at the top"},
    {55, false, 4, 4, "A and B together: a step each way"},
    {57, true, 4, 4, "Reset: the pause menu over the cursor"},
    {59, true, 4, 4, "the menu stays"},
    {61, false, 4, 4, "Continue (A): the cursor where it was, the screen drawn anew"},
    {64, false, 104, 80, "Flash: the console restarts"},
};

struct Run {
    int status = -1;
    std::string err;
};

// Runs a command line with no display, bounded for a run that would hang.
Run runCommand(const std::string& command) {
    const fs::path errFile = fs::temp_directory_path() / ("cursor-test-" + std::to_string(getpid()) + ".err");
    const std::string line =
        "env -u DISPLAY -u WAYLAND_DISPLAY timeout 120 " + command + " >/dev/null 2>" + errFile.string();
    const int raw = std::system(line.c_str());
    std::ifstream in(errFile);
    std::stringstream err;
    err << in.rdbuf();
    fs::remove(errFile);
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, err.str()};
}

// Runs `program` (a command line that takes the front-ends' options) with
// the buttons above, dumping every pass, and checks the dumps named.
void expectCursorRun(const std::string& program, const char* dirName) {
    const fs::path dir = fs::temp_directory_path() / (std::string(dirName) + "-" + std::to_string(getpid()));
    fs::remove_all(dir);
    const int passes = expected[std::size(expected) - 1].pass;
    const Run r = runCommand(program + " --headless --frames " + std::to_string(passes) + " --press " + press +
                             " --dump " + dir.string());
    ASSERT_EQ(r.status, 0) << r.err;
    for (const Expected& e : expected) {
        SCOPED_TRACE("pass " + std::to_string(e.pass) + ": " + e.why);
        char name[32];
        std::snprintf(name, sizeof name, "frame-%06d.png", e.pass);
        std::vector<sim::Rgb> got;
        int w = 0, h = 0;
        std::string error;
        ASSERT_TRUE(sim::readPng((dir / name).string(), got, w, h, error)) << error;
        ASSERT_EQ(w * h, lcd::pixels);
        const auto at = [&](int x, int y) { return sim::narrow(got[static_cast<std::size_t>(y * lcd::width + x)]); };
        if (e.menu) {
            // The box's white frame corners, and the cursor's field around it.
            EXPECT_EQ(at(50, 60), white);
            EXPECT_EQ(at(169, 103), white);
            EXPECT_EQ(at(e.x, e.y), green);
            continue;
        }
        const std::vector<std::uint16_t> want = cursorPanel(e.x, e.y);
        int differing = 0, first = -1;
        for (int i = 0; i < lcd::pixels; ++i) {
            if (sim::narrow(got[static_cast<std::size_t>(i)]) == want[static_cast<std::size_t>(i)]) continue;
            if (first < 0) first = i;
            ++differing;
        }
        EXPECT_EQ(differing, 0) << "first at (" << first % lcd::width << ", " << first / lcd::width << ")";
    }
    fs::remove_all(dir);
}

}  // namespace

TEST(CursorExample, TheDesktopProgramDrawsTheCursorWhereTheButtonsPutIt) {
    expectCursorRun(CURSOR_DESKTOP, "cursor-desktop");
}

TEST(CursorExample, TheFirmwareImageUnderTheEmulatorDrawsTheCursorWhereTheButtonsPutIt) {
    if (std::string(CURSOR_FIRMWARE_ELF).empty()) GTEST_SKIP() << "no cross compiler: no firmware image";
    expectCursorRun(std::string(EMU_CLI) + " " + CURSOR_FIRMWARE_ELF, "cursor-chip");
}

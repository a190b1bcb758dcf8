// Snapshots: a machine saved at a pass or at a cycle inside one and loaded
// into a fresh machine runs on with the same cycle counts, panels and serial
// output; damaged, foreign and mismatched files are refused with a reason.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>

#include "emulator_cli.hpp"
#include "snapshot_file.hpp"
#include "snapshot_format.hpp"
#include "snippet_machine.hpp"

namespace emu::test {
namespace {

using debug::decodeSnapshot;
using debug::encodeSnapshot;

struct PassRecord {
    std::vector<std::uint64_t> cycles, timeNs;
    std::vector<std::array<std::uint16_t, model::LcdController::width * model::LcdController::height>> panels;
    std::string serial;
};

// The next passes of a machine: the cycle count and device time at each end, and the panels.
PassRecord runPasses(Machine& m, int passes) {
    PassRecord r;
    while (static_cast<int>(r.cycles.size()) < passes) {
        const StopReason why = m.run(m.cycles() + 50'000'000);
        if (why != StopReason::passEnd) {
            ADD_FAILURE() << "stopped: " << m.stopMessage();
            break;
        }
        r.cycles.push_back(m.cycles());
        r.timeNs.push_back(m.timeNs());
        r.panels.push_back(m.lcd().panel());
    }
    r.serial = m.serial();
    return r;
}

class Snapshot : public testing::Test {
protected:
    void SetUp() override {
        if (std::string(EMU_FIRMWARE_ELF).empty()) GTEST_SKIP() << "no firmware build";
        LoadResult r = loadFirmware(EMU_FIRMWARE_ELF, {true});
        ASSERT_TRUE(r.image) << r.error;
        image = std::move(*r.image);
    }
    std::unique_ptr<Machine> make(CoreKind core = CoreKind::own) {
        MachineOptions options;
        options.core = core;
        return std::make_unique<Machine>(image, options);
    }
    FirmwareImage image;
};

TEST_F(Snapshot, ASnapshotAtAPassOrACycleRunsOnAsTheOriginal) {
    struct Case {
        const char* name;
        int passesBefore;
        std::uint64_t extraCycles;  // then this many cycles into the next pass
    };
    for (const auto& [core, c] : {std::pair{CoreKind::own, Case{"at the end of pass 2", 2, 0}},
                                  std::pair{CoreKind::own, Case{"inside pass 3", 2, 345'678}},
                                  // The Unicorn core keeps the cost of a branch it has not
                                  // charged yet outside the CPU interface: there a snapshot
                                  // is exact at a pass end only.
                                  std::pair{CoreKind::unicorn, Case{"at the end of pass 2", 2, 0}}}) {
        if (!coreAvailable(core)) continue;
        SCOPED_TRACE(std::string(nameOf(core)) + " core, " + c.name);
        auto original = make(core);
        runPasses(*original, c.passesBefore);
        if (c.extraCycles != 0) ASSERT_EQ(original->run(original->cycles() + c.extraCycles), StopReason::deadline);
        Machine::StateSections sections;
        original->saveState(sections);
        const std::vector<std::uint8_t> file = encodeSnapshot(sections);
        const PassRecord expected = runPasses(*original, 3);

        auto restored = make(core);
        Machine::StateSections decoded;
        std::string error;
        ASSERT_TRUE(decodeSnapshot(file, decoded, error)) << error;
        ASSERT_TRUE(restored->loadState(decoded, error)) << error;
        const PassRecord got = runPasses(*restored, 3);
        EXPECT_EQ(got.cycles, expected.cycles);
        EXPECT_EQ(got.timeNs, expected.timeNs);
        EXPECT_TRUE(got.panels == expected.panels);
        EXPECT_EQ(got.serial, expected.serial);
        EXPECT_EQ(restored->passes(), original->passes());
    }
}

TEST_F(Snapshot, DamagedOrForeignSnapshotsAreRefusedWithTheReason) {
    auto m = make();
    runPasses(*m, 1);
    Machine::StateSections sections;
    m->saveState(sections);
    const std::vector<std::uint8_t> good = encodeSnapshot(sections);
    // Re-seals bytes with a good checksum, to reach the checks behind it.
    const auto resealed = [](std::vector<std::uint8_t> b) {
        b.resize(b.size() - 4);
        const std::uint32_t crc = debug::crc32Of(b);
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(crc >> (8 * i)));
        return b;
    };
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* message;
    };
    std::vector<Case> cases;
    std::deque<std::string> versionMessages;
    cases.push_back({"empty", {}, "not a crossfade-emu snapshot"});
    cases.push_back({"a PNG", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 0, 0, 0, 0, 0}, "not a crossfade-emu snapshot"});
    auto flipped = good;
    flipped[flipped.size() / 2] ^= 0x40;
    cases.push_back({"a flipped bit", flipped, "checksum does not match"});
    auto truncated = good;
    truncated.resize(good.size() - 1000);
    cases.push_back({"truncated", truncated, "checksum does not match"});
    // Older and newer formats alike.
    const std::string reads = "; this emulator reads version " + std::to_string(debug::formatVersion);
    for (const std::uint32_t v : {debug::formatVersion - 1, debug::formatVersion + 1, 0xFFFF'FFFFu}) {
        auto version = good;
        for (int i = 0; i < 4; ++i) version[8 + i] = static_cast<std::uint8_t>(v >> (8 * i));
        cases.push_back({"another version", resealed(version), nullptr});
        versionMessages.push_back("format version " + std::to_string(v) + reads);
        cases.back().message = versionMessages.back().c_str();
    }
    auto overrun = good;
    overrun[12] = 0xFF;  // the section count
    cases.push_back({"sections overrun", resealed(overrun), "corrupted snapshot"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Machine::StateSections s;
        std::string error;
        EXPECT_FALSE(decodeSnapshot(c.bytes, s, error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }

    // Sections that decode but do not fit the machine.
    struct Fit {
        const char* name;
        std::function<void(Machine::StateSections&)> change;
        const char* message;
    };
    const Fit fits[] = {
        {"no LCD", [](auto& s) { s.erase("LCDC"); }, "no section 'LCDC'"},
        {"short RAM", [](auto& s) { s["RAM0"].resize(100); }, "section 'RAM0' does not fit"},
        {"long NVIC", [](auto& s) { s["NVIC"].push_back(0); }, "section 'NVIC' does not fit"},
        {"short core", [](auto& s) { s["CORE"].pop_back(); }, "section 'CORE' does not fit"},
        {"another image", [](auto& s) { s["IMAG"][0] ^= 1; }, "another firmware image"},
    };
    for (const Fit& f : fits) {
        SCOPED_TRACE(f.name);
        Machine::StateSections s = sections;
        f.change(s);
        std::string error;
        auto fresh = make();
        EXPECT_FALSE(fresh->loadState(s, error));
        EXPECT_NE(error.find(f.message), std::string::npos) << error;
    }
}

TEST_F(Snapshot, TheCommandSavesAndLoadsSnapshotsAndRefusesBadOnes) {
    namespace fs = std::filesystem;
    const std::string dir = testing::TempDir() + "emu-snapshot-" + std::to_string(getpid());
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string elf = EMU_FIRMWARE_ELF, snap = dir + "/at3.snap";
    CliRun r = runEmulator("--headless --frames 5 --dump " + dir + "/whole --save-state " + snap + " --save-pass 3 " + elf);
    ASSERT_EQ(r.status, 0) << r.err;
    r = runEmulator("--headless --frames 2 --dump " + dir + "/resumed --load-state " + snap + " " + elf);
    ASSERT_EQ(r.status, 0) << r.err;
    for (int i = 1; i <= 2; ++i) {
        char a[32], b[32];
        std::snprintf(a, sizeof a, "/frame-%06d.png", i + 3);
        std::snprintf(b, sizeof b, "/frame-%06d.png", i);
        const std::string whole = readFile(dir + "/whole" + a);
        ASSERT_FALSE(whole.empty());
        EXPECT_TRUE(whole == readFile(dir + "/resumed" + b)) << i;
    }

    // Damaged or foreign files, and the option's misuse.
    std::string damaged = readFile(snap);
    damaged[damaged.size() / 3] ^= 1;
    std::ofstream(dir + "/damaged.snap", std::ios::binary) << damaged;
    std::ofstream(dir + "/text.snap") << "hello\n";
    struct Case {
        std::string arguments, message;
        int status;
    };
    const std::string snippet = snippetPath("debug");
    const Case cases[] = {
        {"--load-state " + dir + "/damaged.snap " + elf, "damaged.snap': corrupted snapshot", 2},
        {"--load-state " + dir + "/text.snap " + elf, "text.snap': not a crossfade-emu snapshot", 2},
        {"--load-state " + dir + "/missing.snap " + elf, "cannot read", 2},
        {"--load-state " + snap + " " + snippet, "another firmware image", 2},
        {"--save-state " + dir + "/x.snap " + elf, "--save-state takes one of --save-pass and --save-cycle", 2},
        {"--save-pass 2 " + elf, "--save-state takes one of", 2},
        {"--save-state " + dir + "/x.snap --save-pass 9 " + elf, "the run ended before the snapshot's pass", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        r = runEmulator("--headless --frames 1 " + c.arguments);
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    EXPECT_FALSE(fs::exists(dir + "/x.snap"));
}

}  // namespace
}  // namespace emu::test

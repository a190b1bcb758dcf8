// Snapshots: a machine saved at a pass or at a cycle inside one and loaded
// into a fresh machine runs on with the same cycle counts, panels and serial
// output; damaged, foreign and mismatched files are refused with a reason.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <limits>

#include "emulator_cli.hpp"
#include "emu/debug/snapshot_file.hpp"
#include "emu/debug/snapshot_format.hpp"
#include "emu/machine/crc32.hpp"
#include "snippet_machine.hpp"

namespace emu::test {
namespace {

using debug::decodeSnapshot;
using debug::encodeSnapshot;

// The three vectors grow together, one entry for each completed pass, so entry i of each belongs
// to the same pass. The serial text is taken once, after the last pass, and compared as a whole.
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
        // A stop for another reason, such as the deadline, records a failure and ends the loop but
        // not the test. The caller goes on with a record that holds fewer passes than it asked
        // for.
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

// Loads the firmware image anew for each test and builds machines from it. A snapshot is tied to
// its image, as the refusals for another firmware image show, so the machines a test saves from
// and loads into have to share this one.
class Snapshot : public testing::Test {
protected:
    void SetUp() override {
        // Both the skip and the fatal assertion below keep the test body from running, so make()
        // is not reached without a loaded image.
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

// After saving, the original runs on for three passes, and each restored machine must repeat
// exactly those. Saved at the end of pass 2, the recorded passes are 3, 4 and 5; saved 345,678
// cycles later, the first of them is the rest of pass 3.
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
        // Reaching the deadline proves that the machine stands inside a pass. Had the pass ended
        // within the extra cycles, run() would have returned passEnd and the snapshot would not
        // test what the case names.
        if (c.extraCycles != 0) ASSERT_EQ(original->run(original->cycles() + c.extraCycles), StopReason::deadline);
        Machine::StateSections sections;
        original->saveState(sections);
        const std::vector<std::uint8_t> file = encodeSnapshot(sections);
        const PassRecord expected = runPasses(*original, 3);

        // Into a fresh machine, and into one that has run (as the window's
        // load key does), stopped at the end of a pass or inside one.
        struct Into {
            const char* name;
            int passes;
            std::uint64_t extraCycles;
        };
        for (const Into into : {Into{"into a fresh machine", 0, 0}, Into{"into a machine at the end of pass 4", 4, 0},
                                Into{"into a machine inside pass 5", 4, 123'456}}) {
            SCOPED_TRACE(into.name);
            // A new machine for each target, so nothing of an earlier load can help a later one.
            // With 0 passes runPasses() returns at once and the machine has not run at all.
            auto restored = make(core);
            runPasses(*restored, into.passes);
            if (into.extraCycles != 0) {
                ASSERT_EQ(restored->run(restored->cycles() + into.extraCycles), StopReason::deadline);
            }
            Machine::StateSections decoded;
            std::string error;
            ASSERT_TRUE(decodeSnapshot(file, decoded, error)) << error;
            ASSERT_TRUE(restored->loadState(decoded, error)) << error;
            const PassRecord got = runPasses(*restored, 3);
            EXPECT_EQ(got.cycles, expected.cycles);
            EXPECT_EQ(got.timeNs, expected.timeNs);
            EXPECT_TRUE(got.panels == expected.panels);
            EXPECT_EQ(got.serial, expected.serial);
            // The pass counter has to come from the snapshot too. With a snapshot taken after 2
            // passes both machines end at 5; a target that had run 4 passes and kept its own count
            // would end at 7.
            EXPECT_EQ(restored->passes(), original->passes());
        }
    }
}

// Refusals come in two layers: decodeSnapshot() rejects bytes that are not a sound file, and
// loadState() rejects sections that decode but do not fit the machine. The first table holds whole
// files, the second holds changes to good sections.
TEST_F(Snapshot, DamagedOrForeignSnapshotsAreRefusedWithTheReason) {
    auto m = make();
    runPasses(*m, 1);
    Machine::StateSections sections;
    m->saveState(sections);
    const std::vector<std::uint8_t> good = encodeSnapshot(sections);
    // Re-seals bytes with a good checksum, to reach the checks behind it.
    const auto resealed = [](std::vector<std::uint8_t> b) {
        // The last four bytes are the CRC of everything before them, low byte first. They have to
        // be dropped before the sum is taken, or the old checksum would count as content. The
        // argument is a copy, so the caller's bytes stay as they were.
        b.resize(b.size() - 4);
        const std::uint32_t crc = emu::crc32(b);
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(crc >> (8 * i)));
        return b;
    };
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* message;
    };
    std::vector<Case> cases;
    // Case holds bare pointers, so the built messages need an owner that keeps them in place. A
    // deque does not move its elements when more are pushed at the end; a growing vector could,
    // and leave the pointers dangling.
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
        // The version is bytes 8 to 11, low byte first: version 5 would be 05 00 00 00. Without a
        // new checksum the file would be refused as damaged, not for its version.
        for (int i = 0; i < 4; ++i) version[8 + i] = static_cast<std::uint8_t>(v >> (8 * i));
        cases.push_back({"another version", resealed(version), nullptr});
        versionMessages.push_back("format version " + std::to_string(v) + reads);
        cases.back().message = versionMessages.back().c_str();
    }
    auto overrun = good;
    overrun[12] = 0xFF;  // the section count
    cases.push_back({"sections overrun", resealed(overrun), "corrupted snapshot"});
    // RAM1's tag made RAM0's (the sizes differ: the second would replace the first).
    auto twice = good;
    // The tag together with the four bytes after it, 2048 with the low byte first, so that the
    // search does not stop at a stray 'RAM1' in some section's data.
    const std::uint8_t ram1[] = {'R', 'A', 'M', '1', 0x00, 0x08, 0, 0};
    const auto at = std::search(twice.begin(), twice.end(), std::begin(ram1), std::end(ram1));
    ASSERT_NE(at, twice.end());
    at[3] = '0';
    cases.push_back({"a section twice", resealed(twice), "a section 'RAM0' twice"});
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

// Bytes put into a section at an offset, little-endian.
template <typename T>
void poke(std::vector<std::uint8_t>& section, std::size_t offset, T value) {
    // A negative value is sign-extended here, and its low bytes are still its two's complement
    // form: an int32 of -1 is written as four bytes of FF. T decides how many bytes are written,
    // and at() throws when they would pass the section's end.
    const auto u = static_cast<std::uint64_t>(value);
    for (std::size_t i = 0; i < sizeof(T); ++i) section.at(offset + i) = static_cast<std::uint8_t>(u >> (8 * i));
}

// Where the LCD controller's fields lie in its section: the panel, nine
// registers, the index and whether it was written, then the column and row.
constexpr std::size_t lcdColumn = 220 * 176 * 2 + 9 * 2 + 2 + 1, lcdRow = lcdColumn + 4, lcdRecords = lcdRow + 4 + 4 * 8 + 4 * 8;

// Each case spoils one section in a copy of a good snapshot and loads it into the same machine,
// which must refuse it, name the section and field, and still save the same bytes. The offsets
// follow each section's layout: the LCD row lies at byte 77465, after 77440 bytes of panel, 21 of
// registers, index and flag, and the 4 of the column.
TEST_F(Snapshot, ValuesTheModelsCannotHoldAreRefusedNamingSectionAndFieldAndTheMachineIsUnchanged) {
    auto m = make();
    runPasses(*m, 1);
    Machine::StateSections sections;
    m->saveState(sections);
    struct Case {
        const char* tag;
        std::function<void(std::vector<std::uint8_t>&)> change;
        const char* message;
    };
    // Two cases that set a count to 1 also append the entry it announces, 4 bytes for NVIC and 8
    // for USRT. The section's length then agrees with the count, and the value inside the entry is
    // what gets refused. Counts such as 65 or 1000 are refused themselves and need no entries.
    const Case cases[] = {
        {"LCDC", [](auto& b) { poke<std::int32_t>(b, lcdRow, 200); }, "row is 200, not 0..175"},
        {"LCDC", [](auto& b) { poke<std::int32_t>(b, lcdRow, 0x100000); }, "row is 1048576"},
        {"LCDC", [](auto& b) { poke<std::int32_t>(b, lcdRow, -1'000'000); }, "row is -1000000"},
        {"LCDC", [](auto& b) { poke<std::int32_t>(b, lcdColumn, -1); }, "column is -1, not 0..219"},
        {"LCDC", [](auto& b) { poke<std::uint32_t>(b, lcdRecords, 65); }, "anomaly records is 65"},
        {"LCDC", [](auto& b) { poke<std::uint8_t>(b, lcdColumn - 1, 2); }, "index written is 2, not 0 or 1"},
        {"CORE", [](auto& b) { poke<std::uint32_t>(b, 4 * 13, 0x1000'1FFF); }, "SP is"},
        {"CORE", [](auto& b) { poke<std::uint32_t>(b, 4 * 17, 0x1000'1FFE); }, "MSP is"},
        {"CORE", [](auto& b) { poke<std::uint32_t>(b, 4 * 16, 0x0100'03E8); }, "xPSR is"},
        {"CORE", [](auto& b) { poke<std::uint32_t>(b, 4 * 16, 0x0000'0000); }, "xPSR does not fit: the T bit"},
        {"CORE", [](auto& b) { poke<std::uint32_t>(b, 4 * 16, 0x0100'0005); }, "the NVIC's active exception"},
        {"CORE", [](auto& b) { poke<std::uint32_t>(b, 4 * 20, 1); }, "CONTROL is 1"},
        {"CORE", [](auto& b) { poke<std::uint32_t>(b, 4 * 19, 3); }, "PRIMASK is 3"},
        {"CORE", [](auto& b) { poke<std::uint32_t>(b, 4 * 20, 2); }, "SP does not fit"},
        {"SYST", [](auto& b) { poke<std::uint32_t>(b, 4, 0x0100'0000); }, "RVR is"},
        {"SYST", [](auto& b) { poke<std::int64_t>(b, 13, std::numeric_limits<std::int64_t>::min()); }, "the counter's zero is"},
        {"SYST", [](auto& b) { poke<std::uint32_t>(b, 0, 0x8); }, "CSR is 8"},
        {"SCHD", [](auto& b) { poke<std::uint64_t>(b, 4, std::uint64_t{1} << 63); }, "event time does not fit"},
        {"SCHD", [](auto& b) { poke<std::uint32_t>(b, 0, 7); }, "number of event sources is 7"},
        {"NVIC", [](auto& b) { poke<std::uint32_t>(b, 52, 1000); }, "number of active exceptions is 1000"},
        {"NVIC", [](auto& b) { poke<std::uint64_t>(b, 0, 2); }, "pending exceptions is 2"},
        {"NVIC", [](auto& b) { poke<std::uint8_t>(b, 16, 0x41); }, "IRQ priority is 65"},
        {"NVIC", [](auto& b) { poke<std::uint32_t>(b, 52, 1); b.insert(b.end(), {1, 0, 0, 0}); }, "active exception is 1"},
        {"SYSC", [](auto& b) { poke<std::uint32_t>(b, 128, 0x40); }, "PINTSEL is 64"},
        {"SYSC", [](auto& b) { poke<std::uint32_t>(b, 48, 2); }, "the main clock does not fit"},
        {"RUN ", [](auto& b) { poke<std::uint64_t>(b, 0, std::uint64_t{1} << 63); }, "the cycle count is"},
        {"PINT", [](auto& b) { poke<std::int32_t>(b, 0, 3); }, "selected port is 3"},
        {"PINT", [](auto& b) { poke<std::int32_t>(b, 0, 0); poke<std::int32_t>(b, 32, 30); }, "selected pin does not fit: a pin of the port"},
        {"IOCN", [](auto& b) { poke<std::uint32_t>(b, 0, 0x10000); }, "pin configuration is"},
        {"GPIO", [](auto& b) { b.at(88 + 1) ^= 0x02; }, "pin levels does not fit"},
        {"GPIO", [](auto& b) { poke<std::uint32_t>(b, 0, 0x8000'0000u); }, "output latch is"},
        {"USRT", [](auto& b) { poke<std::uint32_t>(b, 24, 0x81); }, "TER is"},
        {"USRT", [](auto& b) { poke<std::uint32_t>(b, 28, 1); b.insert(b.end(), {0x99, 0, 0, 0, 1, 0, 0, 0}); }, "plain register offset"},
        {"LCDB", [](auto& b) { poke<std::uint8_t>(b, 48, 2); }, "deaf is 2"},
    };
    // Its own snapshot loads and saves back the same.
    std::string loadError;
    ASSERT_TRUE(m->loadState(sections, loadError)) << loadError;
    const std::vector<std::uint8_t> before = encodeSnapshot(sections);
    {
        Machine::StateSections again;
        m->saveState(again);
        // The comparisons below rest on this: if loading and saving a good state altered a byte, a
        // changed machine could not be told from an unchanged one.
        ASSERT_TRUE(encodeSnapshot(again) == before) << "a loaded machine saves another snapshot";
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tag) + ": " + c.message);
        Machine::StateSections s = sections;
        c.change(s[c.tag]);
        std::string error;
        // One machine takes all the refused loads in turn, so anything a refusal left behind would
        // also show in the cases after it.
        EXPECT_FALSE(m->loadState(s, error));
        EXPECT_NE(error.find(std::string("section '") + c.tag + "'"), std::string::npos) << error;
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        Machine::StateSections after;
        m->saveState(after);
        // A refused load must be all or nothing: a section accepted before the bad one was found
        // must not have been written to the machine.
        EXPECT_TRUE(encodeSnapshot(after) == before) << "the machine changed";
    }

    // A section this emulator does not write.
    Machine::StateSections extra = sections;
    extra["XTRA"] = {1, 2, 3};
    std::string error;
    EXPECT_FALSE(m->loadState(extra, error));
    EXPECT_NE(error.find("section 'XTRA' that this emulator does not know"), std::string::npos) << error;
}

// Every section the machine writes is read whole: without it, or a byte
// short or over, a snapshot is refused naming it and the machine is unchanged.
TEST_F(Snapshot, EverySectionIsNeededWholeAndNoMore) {
    auto m = make();
    runPasses(*m, 2);
    Machine::StateSections sections;
    m->saveState(sections);
    const std::vector<std::uint8_t> before = encodeSnapshot(sections);
    ASSERT_GE(sections.size(), 2u);
    struct Change {
        const char* name;
        std::function<void(Machine::StateSections&, const std::string&)> apply;
        std::string message;  // after the section's tag
    };
    // Each message starts right after the tag, at the closing quote. For RAM0 a byte short, the
    // search is for "section 'RAM0' does not fit this emulator"; for RAM0 missing, it is just
    // "section 'RAM0'".
    const Change changes[] = {
        {"missing", [](auto& s, const std::string& tag) { s.erase(tag); }, "'"},
        {"a byte short", [](auto& s, const std::string& tag) { s[tag].pop_back(); }, "' does not fit this emulator"},
        {"a byte over", [](auto& s, const std::string& tag) { s[tag].push_back(0); }, "' does not fit this emulator"},
    };
    for (const auto& [tag, bytes] : sections) {
        for (const Change& c : changes) {
            SCOPED_TRACE(tag + ", " + c.name);
            ASSERT_FALSE(bytes.empty());
            Machine::StateSections s = sections;
            c.apply(s, tag);
            std::string error;
            EXPECT_FALSE(m->loadState(s, error));
            EXPECT_NE(error.find("section '" + tag + c.message), std::string::npos) << error;
            Machine::StateSections after;
            m->saveState(after);
            EXPECT_TRUE(encodeSnapshot(after) == before) << "the machine changed";
        }
    }
}

TEST_F(Snapshot, TheCommandSavesAndLoadsSnapshotsAndRefusesBadOnes) {
    namespace fs = std::filesystem;
    const std::string dir = testing::TempDir() + "emu-snapshot-" + std::to_string(getpid());
    // Leftovers of an earlier process with the same id have to go, since mkfifo() below fails when
    // its path already exists.
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string elf = EMU_FIRMWARE_ELF, snap = dir + "/at3.snap";
    // The saving run goes on to pass 5 after writing the file at pass 3, so its frames 4 and 5 are
    // what the resumed run has to draw.
    CliRun r = runEmulator("--headless --frames 5 --dump " + dir + "/whole --save-state " + snap + " --save-pass 3 " + elf);
    ASSERT_EQ(r.status, 0) << r.err;
    r = runEmulator("--headless --frames 2 --dump " + dir + "/resumed --load-state " + snap + " " + elf);
    ASSERT_EQ(r.status, 0) << r.err;
    // The resumed run numbers its frames from 1 again, so its frame 1 is set against frame 4 of
    // the whole run, and 2 against 5.
    for (int i = 1; i <= 2; ++i) {
        char a[32], b[32];
        std::snprintf(a, sizeof a, "/frame-%06d.png", i + 3);
        std::snprintf(b, sizeof b, "/frame-%06d.png", i);
        const std::string whole = readFile(dir + "/whole" + a);
        // Without this, two files that both read as empty would count as equal.
        ASSERT_FALSE(whole.empty());
        EXPECT_TRUE(whole == readFile(dir + "/resumed" + b)) << i;
    }

    // Damaged or foreign files, and the option's misuse.
    std::string damaged = readFile(snap);
    damaged[damaged.size() / 3] ^= 1;
    std::ofstream(dir + "/damaged.snap", std::ios::binary) << damaged;
    std::ofstream(dir + "/text.snap") << "hello\n";
    // A crafted file with its checksum fixed: the LCD's row off the panel.
    {
        Machine::StateSections sections;
        std::string error;
        const std::string bytes = readFile(snap);
        ASSERT_TRUE(decodeSnapshot(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), sections, error)) << error;
        poke<std::int32_t>(sections["LCDC"], lcdRow, 200);
        // Encoding again gives the changed sections a matching checksum, so the load gets as far
        // as the check of the row, whose largest value is 175.
        const std::vector<std::uint8_t> crafted = encodeSnapshot(sections);
        std::ofstream(dir + "/row.snap", std::ios::binary).write(reinterpret_cast<const char*>(crafted.data()),
                                                                  static_cast<std::streamsize>(crafted.size()));
    }
    // Not regular files, and one larger than any snapshot.
    fs::create_directories(dir + "/folder.snap");
    // Opening a FIFO for reading normally waits for a writer, and none comes here, so a command
    // that opened it like a regular file would hang.
    ASSERT_EQ(mkfifo((dir + "/fifo.snap").c_str(), 0600), 0);
    { std::ofstream(dir + "/huge.snap"); }
    fs::resize_file(dir + "/huge.snap", 64 * 1024 * 1024);
    struct Case {
        std::string arguments, message;
        int status;
    };
    const std::string snippet = snippetPath("debug");
    // Status 2 goes with files and options that are refused, and 1 with a run that took place but
    // ended before its snapshot was due.
    const Case cases[] = {
        {"--load-state " + dir + "/damaged.snap " + elf, "damaged.snap': corrupted snapshot", 2},
        {"--load-state " + dir + "/text.snap " + elf, "text.snap': not a crossfade-emu snapshot", 2},
        {"--load-state " + dir + "/missing.snap " + elf, "cannot read", 2},
        {"--load-state " + dir + "/row.snap " + elf, "row.snap': the snapshot's section 'LCDC' does not fit this emulator: row is 200", 2},
        {"--load-state " + dir + "/folder.snap " + elf, "folder.snap': is a directory, not a snapshot", 2},
        {"--load-state " + dir + "/fifo.snap " + elf, "fifo.snap': is not a regular file, not a snapshot", 2},
        {"--load-state /dev/zero " + elf, "/dev/zero': is not a regular file, not a snapshot", 2},
        {"--load-state " + dir + "/huge.snap " + elf, "huge.snap': larger than a snapshot of this machine can be", 2},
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
    // Two of the cases name this file, one refused for its options and one ended too early, and
    // neither may leave it behind.
    EXPECT_FALSE(fs::exists(dir + "/x.snap"));
}

}  // namespace
}  // namespace emu::test

// Loading firmware images: what the loader accepts, and the clear refusal
// (exit status 2 from the emulator) of what the chip could not run.
#include <elf.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "emulator_cli.hpp"
#include "firmware_image.hpp"
#include "snippet_machine.hpp"

namespace emu {
namespace {

constexpr std::uint32_t resetAt = 0x100;

void putWord(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    if (b.size() < at + 4) b.resize(at + 4, 0xFF);
    std::memcpy(b.data() + at, &v, 4);
}

// A small image that would run: vectors (with the checksum), and "b ." at resetAt.
std::vector<std::uint8_t> goodImage(std::uint32_t sp = 0x1000'8000, std::uint32_t reset = resetAt | 1u) {
    std::vector<std::uint8_t> b(resetAt + 2, 0);
    putWord(b, 0, sp);
    putWord(b, 4, reset);
    for (int i = 2; i < 7; ++i) putWord(b, 4 * static_cast<std::size_t>(i), resetAt | 1u);
    putWord(b, 28, vectorChecksum(b));
    b[resetAt] = 0xFE;
    b[resetAt + 1] = 0xE7;
    return b;
}

struct ElfShape {
    unsigned char elfClass = ELFCLASS32;
    unsigned char data = ELFDATA2LSB;
    std::uint16_t machine = EM_ARM;
    std::uint32_t paddr = 0;
};

// An executable with one loadable segment holding contents.
std::vector<std::uint8_t> elfOf(const std::vector<std::uint8_t>& contents, ElfShape shape = {}) {
    Elf32_Ehdr eh{};
    std::memcpy(eh.e_ident, ELFMAG, SELFMAG);
    eh.e_ident[EI_CLASS] = shape.elfClass;
    eh.e_ident[EI_DATA] = shape.data;
    eh.e_ident[EI_VERSION] = EV_CURRENT;
    eh.e_type = ET_EXEC;
    eh.e_machine = shape.machine;
    eh.e_version = EV_CURRENT;
    eh.e_entry = resetAt | 1u;
    eh.e_phoff = sizeof(Elf32_Ehdr);
    eh.e_ehsize = sizeof(Elf32_Ehdr);
    eh.e_phentsize = sizeof(Elf32_Phdr);
    eh.e_phnum = 1;
    Elf32_Phdr ph{};
    ph.p_type = PT_LOAD;
    ph.p_offset = sizeof(Elf32_Ehdr) + sizeof(Elf32_Phdr);
    ph.p_vaddr = shape.paddr;
    ph.p_paddr = shape.paddr;
    ph.p_filesz = ph.p_memsz = static_cast<std::uint32_t>(contents.size());
    ph.p_flags = PF_R | PF_X;
    std::vector<std::uint8_t> b(sizeof eh + sizeof ph + contents.size());
    std::memcpy(b.data(), &eh, sizeof eh);
    std::memcpy(b.data() + sizeof eh, &ph, sizeof ph);
    std::copy(contents.begin(), contents.end(), b.begin() + static_cast<std::ptrdiff_t>(sizeof eh + sizeof ph));
    return b;
}

std::vector<std::uint8_t> withWord(std::vector<std::uint8_t> b, std::size_t at, std::uint32_t v, bool fixChecksum = true) {
    putWord(b, at, v);
    if (fixChecksum) putWord(b, 28, vectorChecksum(b));
    return b;
}

struct Refusal {
    const char* name;
    std::vector<std::uint8_t> file;
    bool strict;
    const char* message;  // part of the error
};

std::vector<Refusal> refusals() {
    const std::vector<std::uint8_t> text = {'h', 'e', 'l', 'l', 'o', ',', ' ', 'w', 'o', 'r', 'l', 'd', '\n',
                                            ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                            ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    std::vector<std::uint8_t> tooBig = goodImage();
    tooBig.resize(300 * 1024, 0xFF);
    std::vector<std::uint8_t> badChecksum = goodImage();
    putWord(badChecksum, 28, 0);
    return {
        {"text", text, false, "initial stack pointer 0x6C6C6568 is not a word-aligned address in RAM"},
        {"empty", {}, false, "the file is empty"},
        {"elf64", elfOf(goodImage(), {ELFCLASS64}), false, "not a 32-bit ELF file"},
        {"big-endian", elfOf(goodImage(), {ELFCLASS32, ELFDATA2MSB}), false, "not a little-endian ELF file"},
        {"x86", elfOf(goodImage(), {ELFCLASS32, ELFDATA2LSB, EM_386}), false, "not an ARM image (ELF machine 3)"},
        {"too-big-bin", tooBig, false, "larger than the 256 KB flash"},
        {"too-big-elf", elfOf(tooBig), false, "larger than the 256 KB flash"},
        {"outside-flash", elfOf(goodImage(), {ELFCLASS32, ELFDATA2LSB, EM_ARM, 0x0800'0000}), false,
         "lies outside flash and RAM"},
        {"in-ram", elfOf(goodImage(), {ELFCLASS32, ELFDATA2LSB, EM_ARM, 0x1000'0000}), false, "lies in RAM"},
        {"checksum-strict", badChecksum, true, "vector checksum is wrong"},
        {"sp-outside-ram", goodImage(0x3000'0000), false, "initial stack pointer 0x30000000"},
        {"sp-unaligned", goodImage(0x1000'7FFE), false, "initial stack pointer 0x10007FFE"},
        {"reset-arm-state", goodImage(0x1000'8000, resetAt), false, "reset vector 0x00000100 has no Thumb bit"},
        {"reset-outside-flash", goodImage(0x1000'8000, 0x1000'0001), false, "reset vector 0x10000001 points outside"},
        {"reset-past-image", withWord(goodImage(), 4, 0x0003'0001), false, "reset vector 0x00030001 points outside"},
    };
}

std::string writeTemp(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const std::string path = testing::TempDir() + "emu-loader-" + name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path;
}

// Runs the emulator; its exit status, with its standard error in err.
int runEmulator(const std::string& arguments, std::string& err) {
    const test::CliRun r = test::runEmulator(arguments);
    err = r.err;
    return r.status;
}

TEST(Loader, RefusesWhatTheChipCouldNotRun) {
    for (const Refusal& r : refusals()) {
        SCOPED_TRACE(r.name);
        const LoadResult result = loadFirmware(r.file, r.name, {r.strict});
        EXPECT_FALSE(result.image.has_value());
        EXPECT_NE(result.error.find(r.message), std::string::npos) << result.error;
        EXPECT_EQ(result.error.rfind(std::string(r.name) + ": ", 0), 0u) << "the message names the file: " << result.error;
    }
}

TEST(Loader, TheEmulatorExitsWithStatus2OnABadImage) {
    for (const Refusal& r : refusals()) {
        SCOPED_TRACE(r.name);
        const std::string path = writeTemp(r.name, r.file);
        std::string err;
        EXPECT_EQ(runEmulator(std::string(r.strict ? "--strict " : "") + "--headless --ms 1 " + path, err), 2);
        EXPECT_NE(err.find(path), std::string::npos) << err;
        EXPECT_NE(err.find(r.message), std::string::npos) << err;
    }
    std::string err;
    EXPECT_EQ(runEmulator("--headless --ms 1 " + testing::TempDir() + "emu-loader-no-such-file", err), 2);
    EXPECT_NE(err.find("cannot open the file"), std::string::npos) << err;
}

TEST(Loader, AWrongChecksumIsOnlyAWarningWithoutStrict) {
    std::vector<std::uint8_t> b = goodImage();
    putWord(b, 28, 0x1234'5678);
    const LoadResult result = loadFirmware(b, "image.bin", {false});
    ASSERT_TRUE(result.image.has_value()) << result.error;
    ASSERT_EQ(result.warnings.size(), 1u);
    EXPECT_NE(result.warnings[0].find("boot ROM would refuse"), std::string::npos);
    EXPECT_NE(result.warnings[0].find("word 7 should be " ), std::string::npos);

    const std::string path = writeTemp("checksum-warning", b);
    std::string err;
    EXPECT_EQ(runEmulator("--headless --ms 1 " + path, err), 0) << err;
    EXPECT_NE(err.find("warning"), std::string::npos) << err;
}

TEST(Loader, LoadsARawImageAndAnElfAlike) {
    const std::vector<std::uint8_t> raw = goodImage();
    const LoadResult bin = loadFirmware(raw, "image.bin", {true});
    const LoadResult elf = loadFirmware(elfOf(raw), "image.elf", {true});
    ASSERT_TRUE(bin.image.has_value()) << bin.error;
    ASSERT_TRUE(elf.image.has_value()) << elf.error;
    EXPECT_TRUE(bin.warnings.empty());
    EXPECT_EQ(bin.image->flash, raw);
    EXPECT_EQ(elf.image->flash, raw);
    EXPECT_FALSE(bin.image->fromElf);
    EXPECT_TRUE(elf.image->fromElf);
    EXPECT_EQ(elf.image->resetVector(), resetAt | 1u);
}

TEST(Loader, ReadsTheSymbolsOfAnElf) {
    SKIP_WITHOUT_SNIPPETS();
    const LoadResult r = loadFirmware(test::snippetPath("systick"), {true});
    ASSERT_TRUE(r.image.has_value()) << r.error;
    const SymbolTable& s = r.image->symbols;
    const auto pass = s.find("crossfade_pass_end");
    ASSERT_TRUE(pass.has_value());
    EXPECT_EQ(s.findDemangled("crossfade_pass_end"), pass);
    EXPECT_EQ(*pass & 1u, 0u) << "function addresses without the Thumb bit";
    const int f = s.functionAt(*pass);
    ASSERT_GE(f, 0);
    EXPECT_EQ(s.functions()[static_cast<std::size_t>(f)].name, "crossfade_pass_end");
    // C++ names are found by what they read as; C names are their own.
    EXPECT_EQ(demangle("_ZN4Game3runEv"), "Game::run()");
    EXPECT_EQ(demangle("crossfade_pass_end"), "crossfade_pass_end");
}

}  // namespace
}  // namespace emu

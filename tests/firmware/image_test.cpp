// Checks of the built firmware image: what the boot ROM needs to run it, the
// reserved protection word, the flash and RAM budgets, and that the ELF (what
// the emulator runs) and the .bin (what goes into flash) hold the same bytes,
// and the pass-end marker the emulator counts frames by.
#include <elf.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "emu/image/elf_file.hpp"
#include "boards/common/memory_budget.hpp"

namespace {

using emu::ElfFile;

std::vector<std::uint8_t> readFile(const std::string& path) {
    // A missing file yields an empty vector, which SetUp then reports through its size check on
    // the .bin.
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::uint32_t wordAt(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes.at(at)) | static_cast<std::uint32_t>(bytes.at(at + 1)) << 8 |
           static_cast<std::uint32_t>(bytes.at(at + 2)) << 16 | static_cast<std::uint32_t>(bytes.at(at + 3)) << 24;
}

constexpr std::uint32_t flashBytes = 256 * 1024;
constexpr std::uint32_t ramBase = 0x1000'0000;
constexpr std::uint32_t crpAddress = 0x2FC;
constexpr unsigned vectorWords = 48;

// Both files are read once for the whole suite and shared by its tests, which only read them. The
// vector checks take their words from the .bin, while symbols and sections come from the ELF.
class FirmwareImage : public testing::Test {
protected:
    static void SetUpTestSuite() {
        elf_ = new std::optional<ElfFile>(ElfFile::read(readFile(CROSSFADE_FIRMWARE_ELF), *elfError_));
        bin_ = new std::vector<std::uint8_t>(readFile(CROSSFADE_FIRMWARE_BIN));
    }
    static void TearDownTestSuite() {
        delete elf_;
        delete bin_;
    }
    void SetUp() override {
        // A fatal failure here keeps the test body from running, so elf() never dereferences an
        // empty optional and vector(n) stays in range for n below 48, the first 192 bytes.
        ASSERT_TRUE(elf_->has_value()) << CROSSFADE_FIRMWARE_ELF << ": " << *elfError_;
        ASSERT_GE(bin_->size(), vectorWords * 4) << CROSSFADE_FIRMWARE_BIN << " is missing or short";
    }

    static const ElfFile& elf() { return **elf_; }
    static const std::vector<std::uint8_t>& bin() { return *bin_; }
    // Vector 7, for example, is the word at byte 28 of the .bin.
    static std::uint32_t vector(unsigned n) { return wordAt(bin(), 4 * n); }
    static std::uint32_t symbolValue(const std::string& name) {
        const auto s = elf().symbol(name);
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value. The test is marked as failed and goes on with 0.
        EXPECT_TRUE(s.has_value()) << "no symbol " << name;
        return s ? s->value : 0;
    }

private:
    static inline std::optional<ElfFile>* elf_ = nullptr;
    static inline std::string* elfError_ = new std::string;
    static inline std::vector<std::uint8_t>* bin_ = nullptr;
};

TEST_F(FirmwareImage, FirstEightWordsAddUpToZero) {
    std::uint32_t sum = 0;
    // Unsigned addition wraps modulo 2^32, so word 7 must be the two's complement of the sum of
    // the other seven. If those add up to 0x10002000, it has to be 0xEFFFE000.
    for (unsigned n = 0; n < 8; ++n) sum += vector(n);
    EXPECT_EQ(sum, 0u);
    // The checksum is a real word, not a table that happens to be all zero.
    EXPECT_NE(vector(7), 0u);
}

TEST_F(FirmwareImage, VectorsNameTheirHandlers) {
    const auto text = elf().section(".text");
    ASSERT_TRUE(text.has_value());
    struct Expected {
        unsigned first, last;
        const char* handler;  // nullptr: a reserved word, 0
    };
    // Ranges include both ends and together cover words 1 to 47 except 7, the checksum tested
    // above. Word 0 is the stack pointer and has its own test.
    const Expected table[] = {
        {1, 1, "resetHandler"},       {2, 2, "unexpectedHandler"},  {3, 3, "hardFaultHandler"},
        {4, 6, nullptr},              {8, 10, nullptr},             {11, 11, "unexpectedHandler"},
        {12, 13, nullptr},            {14, 14, "unexpectedHandler"}, {15, 15, "sysTickHandler"},
        {16, 16, "pinInt0Handler"},   {17, 17, "pinInt1Handler"},   {18, 47, "unexpectedHandler"},
    };
    for (const Expected& e : table) {
        for (unsigned n = e.first; n <= e.last; ++n) {
            const std::uint32_t v = vector(n);
            if (e.handler == nullptr) {
                EXPECT_EQ(v, 0u) << "reserved vector " << n;
                continue;
            }
            // An ELF symbol for a Thumb function carries bit 0 in its value, so it compares
            // directly with the vector. The bit is masked off below to get the code address: 0x201
            // stands for code at 0x200.
            EXPECT_EQ(v, symbolValue(e.handler)) << "vector " << n << " should be " << e.handler;
            EXPECT_EQ(v & 1u, 1u) << "vector " << n << " lacks the Thumb bit";
            EXPECT_GE(v & ~1u, text->address) << "vector " << n;
            EXPECT_LT(v & ~1u, text->address + text->size) << "vector " << n << " points outside the code";
        }
    }
}

TEST_F(FirmwareImage, InitialStackPointerIsTheTopOfTheStackReserve) {
    const std::uint32_t sp = vector(0);
    EXPECT_EQ(sp, symbolValue("__stack_top"));
    // The ARM procedure call standard wants the stack aligned to 8 bytes at public interfaces.
    EXPECT_EQ(sp % 8, 0u);
    EXPECT_GT(sp, ramBase);
    // The very end of RAM is allowed, since a push lowers the pointer before it stores.
    EXPECT_LE(sp, ramBase + budget::ramBytes);
}

TEST_F(FirmwareImage, ProtectionWordIsLeftErased) {
    // The word ends at byte 768, so a shorter .bin would not contain it at all.
    ASSERT_GE(bin().size(), crpAddress + 4);
    EXPECT_EQ(wordAt(bin(), crpAddress), 0xFFFF'FFFFu);
    // Nothing of the program lies on the word: no section but its own
    // reservation, no code or object.
    const auto covers = [](std::uint32_t address, std::uint32_t size) {
        // Overlap of half-open ranges with 0x2FC to 0x300. A section at 0x200 of size 0xFC ends at
        // 0x2FC and only touches the word; one byte more would cover it.
        return address < crpAddress + 4 && crpAddress < address + size;
    };
    for (const auto& s : elf().sections()) {
        // Sections without SHF_ALLOC, such as debug information, take no memory in the target, so
        // their addresses say nothing about the flash.
        if ((s.flags & SHF_ALLOC) == 0 || s.name == ".crp") continue;
        EXPECT_FALSE(covers(s.address, s.size)) << s.name << " covers the protection word";
    }
    for (const auto& s : elf().symbols()) {
        // Bit 0 is cleared because in a function symbol it marks Thumb code and is not part of the
        // address.
        EXPECT_FALSE(covers(s.value & ~1u, s.size)) << s.name << " covers the protection word";
    }
}

TEST_F(FirmwareImage, FitsTheFlash) {
    EXPECT_LE(bin().size(), flashBytes);
    for (const auto& seg : elf().segments()) {
        // Segments with no bytes in the file, such as zero-initialised data, take up no flash. For
        // the rest the physical address counts: it is where the bytes are stored, even when they
        // are used from RAM.
        if (seg.type != PT_LOAD || seg.fileSize == 0) continue;
        EXPECT_LE(seg.physicalAddress + seg.fileSize, flashBytes) << "segment at " << seg.physicalAddress;
    }
}

TEST_F(FirmwareImage, ReservesTheBudgetedHeapAndStackInRam) {
    const std::uint32_t heapStart = symbolValue("__heap_start");
    const std::uint32_t heapEnd = symbolValue("__heap_end");
    const std::uint32_t stackLimit = symbolValue("__stack_limit");
    const std::uint32_t stackTop = symbolValue("__stack_top");
    // Unsigned subtraction turns swapped symbols into a huge number, so a wrong order fails as
    // well as a wrong size.
    EXPECT_EQ(heapEnd - heapStart, budget::heapBytes);
    EXPECT_EQ(stackTop - stackLimit, budget::stackBytes);
    EXPECT_EQ(heapStart % 8, 0u);
    // The stack, the code in RAM and the static data share what lies below
    // the heap.
    EXPECT_LE(heapStart - ramBase, budget::belowHeapBytes);
    // Every RAM section lies inside the RAM and none overlaps another.
    std::vector<ElfFile::Section> ram;
    for (const auto& s : elf().sections()) {
        // Empty sections are left out: one that sits inside another section would count as an
        // overlap although it holds nothing.
        if ((s.flags & SHF_ALLOC) != 0 && s.address >= ramBase && s.size != 0) ram.push_back(s);
    }
    ASSERT_FALSE(ram.empty());
    for (const auto& a : ram) {
        EXPECT_LE(a.address + a.size, ramBase + budget::ramBytes) << a.name;
        for (const auto& b : ram) {
            if (&a == &b) continue;
            // Ranges are half-open, so a section ending at 0x10000100 and another starting there
            // do not collide.
            EXPECT_FALSE(a.address < b.address + b.size && b.address < a.address + a.size) << a.name << " / " << b.name;
        }
    }
}

TEST_F(FirmwareImage, ElfAndBinHoldTheSameFlashBytes) {
    std::size_t compared = 0;
    for (const auto& seg : elf().segments()) {
        if (seg.type != PT_LOAD || seg.fileSize == 0) continue;
        // This bound must hold before the loop, which indexes the .bin without a check of its own.
        ASSERT_LE(seg.physicalAddress + seg.fileSize, bin().size()) << "segment at " << seg.physicalAddress;
        for (std::uint32_t i = 0; i < seg.fileSize; ++i) {
            // The ELF is indexed by file offset and the .bin by flash address, as its first byte
            // belongs at address 0. The fatal assertion stops at the first difference instead of
            // reporting every byte after it.
            ASSERT_EQ(elf().bytes().at(seg.offset + i), bin()[seg.physicalAddress + i])
                << "byte at flash address " << seg.physicalAddress + i;
        }
        compared += seg.fileSize;
    }
    // Without this the test would pass on an ELF with no loadable bytes. More than the 192 bytes
    // of the vector table must have been compared.
    EXPECT_GT(compared, vectorWords * 4u);
}

// The functions whose code has a "bl" to `callee`, from the disassembly.
std::vector<std::string> callersOf(const std::string& callee) {
    // The -C option demangles C++ names, so callers come out as "Game::run()". The quotes keep
    // paths with spaces in one piece.
    const std::string command = std::string("'") + CROSSFADE_ARM_OBJDUMP + "' -d -C --no-show-raw-insn '" +
                                CROSSFADE_FIRMWARE_ELF + "'";
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::vector<std::string> callers;
    // The empty list makes the comparison in the test fail, so a command that could not be started
    // is not taken for a pass.
    if (!pipe) return callers;
    std::string function, line;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe.get()) != nullptr) {
        line = buffer;
        // "000020f4 <Game::run()>:" starts a function.
        const auto open = line.find(" <"), close = line.rfind(">:");
        // Instruction lines are indented, so the first character tells them from function
        // headings. For the heading above, open is 8 and close is 21, which cuts out the 11
        // characters of "Game::run()".
        if (open != std::string::npos && close != std::string::npos && line[0] != ' ') {
            function = line.substr(open + 2, close - open - 2);
        } else if (line.find("\tbl\t") != std::string::npos && line.find("<" + callee + ">") != std::string::npos) {
            // One entry per call, not per function: two calls in the same function give its name
            // twice.
            callers.push_back(function);
        }
    }
    return callers;
}

TEST_F(FirmwareImage, ThePassEndMarkerIsKeptApartAndCalledByTheFrameLoop) {
    const auto section = elf().section(".pass_end");
    ASSERT_TRUE(section.has_value()) << "no .pass_end section";
    const auto marker = elf().symbol("crossfade_pass_end");
    ASSERT_TRUE(marker.has_value()) << "no symbol crossfade_pass_end";
    EXPECT_EQ(marker->value & 1u, 1u) << "a Thumb function";
    const std::uint32_t at = marker->value & ~1u;
    // A symbol without a size would make the check of its end against the section meaningless.
    EXPECT_GT(marker->size, 0u);
    EXPECT_GE(at, section->address);
    EXPECT_LE(at + marker->size, section->address + section->size) << "the marker lies in its own section";
    EXPECT_LE(section->address + section->size, flashBytes);

    ASSERT_NE(std::string(CROSSFADE_ARM_OBJDUMP), "") << "arm-none-eabi-objdump was not found";
    // Comparing the whole list demands exactly one entry, so a second call inside Game::run()
    // fails just as a call from elsewhere does.
    EXPECT_EQ(callersOf("crossfade_pass_end"), std::vector<std::string>{"Game::run()"})
        << "the frame loop calls the marker once a pass, and nothing else does";
}

}  // namespace

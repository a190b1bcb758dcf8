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
#include "emu/image/elf_file.hpp"
#include "emu/image/firmware_image.hpp"
#include "snippet_machine.hpp"

namespace emu {
namespace {

// Builds small firmware images in memory, raw or wrapped in an ELF, damages most of them in one
// chosen way, and checks what the loader and the emulator program say of each. The tests start
// from one good image and change as little as they can, so a refusal has a single cause. The same
// table of bad images is loaded first in memory and then from temporary files by the emulator.
// This offset holds the image's only instruction; vectors store it as 0x101, since bit 0 selects
// Thumb state.
constexpr std::uint32_t resetAt = 0x100;

// Overwrites four bytes in place and grows the image only when the word does not fit. The bytes
// added by growing are 0xFF, like erased flash. The memcpy allows any offset, aligned or not, and
// writes the host's byte order.
void putWord(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    if (b.size() < at + 4) b.resize(at + 4, 0xFF);
    std::memcpy(b.data() + at, &v, 4);
}

// A small image that would run: vectors (with the checksum), and "b ." at resetAt.
std::vector<std::uint8_t> goodImage(std::uint32_t sp = 0x1000'8000, std::uint32_t reset = resetAt | 1u) {
    // The image ends right after the two-byte instruction, so it is 0x102 = 258 bytes long. That
    // size comes back in the expected messages about segments.
    std::vector<std::uint8_t> b(resetAt + 2, 0);
    putWord(b, 0, sp);
    putWord(b, 4, reset);
    for (int i = 2; i < 7; ++i) putWord(b, 4 * static_cast<std::size_t>(i), resetAt | 1u);
    // Must come after words 0 to 6 are in place, because the checksum is worked out from the image
    // as it stands. A caller's bad stack pointer or reset vector is therefore still covered by a
    // matching checksum, and the loader has only that one fault to report.
    putWord(b, 28, vectorChecksum(b));
    // The halfword 0xE7FE, low byte first: a branch to itself. The program never ends by itself,
    // so runs of it need a time limit.
    b[resetAt] = 0xFE;
    b[resetAt + 1] = 0xE7;
    return b;
}

// The defaults describe a file the loader takes. The tests fill the fields by position, so their
// order matters: {ELFCLASS32, ELFDATA2LSB, EM_386} changes the machine alone.
struct ElfShape {
    unsigned char elfClass = ELFCLASS32;
    unsigned char data = ELFDATA2LSB;
    std::uint16_t machine = EM_ARM;
    std::uint32_t paddr = 0;
};

// An executable with one loadable segment holding contents.
std::vector<std::uint8_t> elfOf(const std::vector<std::uint8_t>& contents, ElfShape shape = {}) {
    // The layout stays that of a 32-bit little-endian file whatever the shape says; a 64-bit or
    // big-endian shape changes only the identification byte. The loader has to refuse on that
    // byte, before it trusts the other fields.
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
    // The contents follow the two headers directly: 52 + 32 = byte 84.
    ph.p_offset = sizeof(Elf32_Ehdr) + sizeof(Elf32_Phdr);
    ph.p_vaddr = shape.paddr;
    ph.p_paddr = shape.paddr;
    // Equal sizes in the file and in memory mean that the segment has no zero-filled part.
    ph.p_filesz = ph.p_memsz = static_cast<std::uint32_t>(contents.size());
    ph.p_flags = PF_R | PF_X;
    std::vector<std::uint8_t> b(sizeof eh + sizeof ph + contents.size());
    std::memcpy(b.data(), &eh, sizeof eh);
    std::memcpy(b.data() + sizeof eh, &ph, sizeof ph);
    std::copy(contents.begin(), contents.end(), b.begin() + static_cast<std::ptrdiff_t>(sizeof eh + sizeof ph));
    return b;
}

// An executable whose loadable segments take their contents from the start
// of contents.
struct Segment {
    // memsz beyond filesz is the zero-filled part (.bss). A filesz larger than the contents would
    // reach past the end of the file and test truncation instead.
    std::uint32_t vaddr, paddr, filesz, memsz;
};
std::vector<std::uint8_t> elfOfSegments(const std::vector<std::uint8_t>& contents, const std::vector<Segment>& segments) {
    // Only the file header of this one-segment ELF is kept. Its e_phoff remains right, as the new
    // program headers also start directly after it.
    std::vector<std::uint8_t> b = elfOf(contents);
    Elf32_Ehdr eh;
    std::memcpy(&eh, b.data(), sizeof eh);
    eh.e_phnum = static_cast<std::uint16_t>(segments.size());
    // With two segments the contents start at 52 + 2 * 32 = 116. Each segment gets this same file
    // offset, so they share bytes instead of having their own.
    const std::size_t contentsAt = sizeof eh + segments.size() * sizeof(Elf32_Phdr);
    b.assign(contentsAt, 0);
    std::memcpy(b.data(), &eh, sizeof eh);
    for (std::size_t i = 0; i < segments.size(); ++i) {
        Elf32_Phdr ph{};
        ph.p_type = PT_LOAD;
        ph.p_offset = static_cast<std::uint32_t>(contentsAt);
        ph.p_vaddr = segments[i].vaddr;
        ph.p_paddr = segments[i].paddr;
        ph.p_filesz = segments[i].filesz;
        ph.p_memsz = segments[i].memsz;
        ph.p_flags = PF_R | PF_X;
        std::memcpy(b.data() + sizeof eh + i * sizeof ph, &ph, sizeof ph);
    }
    // The buffer is exactly contentsAt bytes long here, so appending puts the contents where the
    // program headers point.
    b.insert(b.end(), contents.begin(), contents.end());
    return b;
}

// An ELF whose header says it has a section table past its end, as a file
// cut off after its contents.
std::vector<std::uint8_t> cutBeforeSectionTable() {
    std::vector<std::uint8_t> b = elfOf(goodImage());
    Elf32_Ehdr eh;
    std::memcpy(&eh, b.data(), sizeof eh);
    // For the 258-byte image the file is 342 bytes long, so the table would start at 406 and, with
    // five headers of 40 bytes, end at 606. The name table's index, 4, is within the count, which
    // leaves the missing bytes as the only fault.
    eh.e_shoff = static_cast<std::uint32_t>(b.size() + 64);
    eh.e_shentsize = sizeof(Elf32_Shdr);
    eh.e_shnum = 5;
    eh.e_shstrndx = 4;
    std::memcpy(b.data(), &eh, sizeof eh);
    return b;
}

// Takes the image by value, so the caller's copy stays as it was. The checksum is renewed by
// default to keep the changed word the only thing wrong.
std::vector<std::uint8_t> withWord(std::vector<std::uint8_t> b, std::size_t at, std::uint32_t v, bool fixChecksum = true) {
    putWord(b, at, v);
    if (fixChecksum) putWord(b, 28, vectorChecksum(b));
    return b;
}

// The name serves both as the file name given to the loader, which must open the error message,
// and as part of the temporary file's name, so it must be unique and fit for a path.
struct Refusal {
    const char* name;
    std::vector<std::uint8_t> file;
    bool strict;
    const char* message;  // part of the error
};

// A reset vector of 0x30001 lies within the 256 KB flash but past the 258-byte image, which is why
// it is refused. In the wrapping cases the sums overflow 32 bits: 0xFFFFFF00 + 258 gives 2, which
// would look like a valid low address if the end were compared without a check for the wrap.
std::vector<Refusal> refusals() {
    // Longer than the 32 bytes of the eight vector words, so the text is judged by its contents
    // and not its length. Its first four bytes, "hell", read as the little-endian word 0x6C6C6568,
    // the stack pointer in the expected message.
    const std::vector<std::uint8_t> text = {'h', 'e', 'l', 'l', 'o', ',', ' ', 'w', 'o', 'r', 'l', 'd', '\n',
                                            ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                            ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    // The vectors at the start remain good, so only the size of 300 KB can be refused, raw or as
    // an ELF.
    std::vector<std::uint8_t> tooBig = goodImage();
    tooBig.resize(300 * 1024, 0xFF);
    std::vector<std::uint8_t> badChecksum = goodImage();
    putWord(badChecksum, 28, 0);
    const std::vector<std::uint8_t> good = goodImage();
    const auto size = static_cast<std::uint32_t>(good.size());
    std::vector<std::uint8_t> cutContents = elfOf(good);
    // The segment still claims 258 bytes from byte 84, up to 342, but the file now ends at 334.
    cutContents.resize(cutContents.size() - 8);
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
        // .bss is placed by its virtual address (where the program uses it), not its load address.
        {"bss-outside-memory", elfOfSegments(good, {{0, 0, size, size}, {0x0800'0000, 0x1000'0000, 0, 0x100}}), false,
         "a segment at 0x08000000 (256 bytes) lies outside flash and RAM"},
        {"bss-wraps", elfOfSegments(good, {{0xFFFF'FF00, 0, size, 0x1000}}), false,
         "a segment at 0xFFFFFF00 (4096 bytes) wraps past the end of the address space"},
        {"contents-wrap", elfOfSegments(good, {{0xFFFF'FF00, 0xFFFF'FF00, size, size}}), false,
         "a segment at 0xFFFFFF00 (258 bytes) wraps past the end of the address space"},
        {"ram-pair-gap", elfOfSegments(good, {{0, 0, size, size}, {0x1000'7F00, 0x1000'7F00, 0, 0x1000'0000}}), false,
         "lies outside flash and RAM"},
        {"cut-before-section-table", cutBeforeSectionTable(), false, "truncated file: the section table ends at byte"},
        {"cut-in-contents", cutContents, false, "truncated file: the contents of program header 0"},
    };
}

std::string writeTemp(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const std::string path = testing::TempDir() + "emu-loader-" + name;
    // The stream is a temporary that is destroyed at the end of this statement, which flushes and
    // closes the file before the emulator opens it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path;
}

// Runs the emulator; its exit status, with its standard error in err.
int runEmulator(const std::string& arguments, std::string& err) {
    // The qualifier is needed: without it the name would find this two-argument function and not
    // the helper in emu::test.
    const test::CliRun r = test::runEmulator(arguments);
    err = r.err;
    return r.status;
}

// Gives the bytes straight to the loader, without a file or a process, so a failure here points at
// the loader and not at the command line.
TEST(Loader, RefusesWhatTheChipCouldNotRun) {
    for (const Refusal& r : refusals()) {
        SCOPED_TRACE(r.name);
        const LoadResult result = loadFirmware(r.file, r.name, {r.strict});
        EXPECT_FALSE(result.image.has_value());
        EXPECT_NE(result.error.find(r.message), std::string::npos) << result.error;
        // rfind with start position 0 can match only at the beginning, so this checks a prefix.
        EXPECT_EQ(result.error.rfind(std::string(r.name) + ": ", 0), 0u) << "the message names the file: " << result.error;
    }
}

// Takes the same table through real files and the command line. The strict flag becomes an option,
// and the path takes the place of the name in the message.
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
    // No test writes a file of this name, so opening it fails before there is any content to
    // judge.
    EXPECT_EQ(runEmulator("--headless --ms 1 " + testing::TempDir() + "emu-loader-no-such-file", err), 2);
    EXPECT_NE(err.find("cannot open the file"), std::string::npos) << err;
}

// Found by fuzzing the loader: tables at offsets that are not a multiple of
// four were read through misaligned pointers (reported by UBSan).
TEST(Loader, ReadsAnElfWhoseProgramHeadersLieAtAnOddOffset) {
    const std::vector<std::uint8_t> raw = goodImage();
    std::vector<std::uint8_t> b = elfOf(raw);
    Elf32_Ehdr eh;
    Elf32_Phdr ph;
    std::memcpy(&eh, b.data(), sizeof eh);
    std::memcpy(&ph, b.data() + sizeof eh, sizeof ph);
    // These shifts give every misalignment a four-byte field can have. With shift 1 the program
    // header lies at byte 53 and the contents at 85.
    for (const std::uint32_t shift : {1u, 2u, 3u}) {
        SCOPED_TRACE(shift);
        Elf32_Ehdr moved = eh;
        Elf32_Phdr movedPh = ph;
        moved.e_phoff = sizeof eh + shift;
        // The contents move along with the header in front of them; with the old offset the
        // segment would begin inside the program header.
        movedPh.p_offset = ph.p_offset + shift;
        std::vector<std::uint8_t> file(sizeof eh + shift, 0);
        std::memcpy(file.data(), &moved, sizeof moved);
        file.resize(file.size() + sizeof movedPh);
        std::memcpy(file.data() + sizeof eh + shift, &movedPh, sizeof movedPh);
        file.insert(file.end(), raw.begin(), raw.end());
        const LoadResult r = loadFirmware(file, "odd.elf", {true});
        ASSERT_TRUE(r.image.has_value()) << r.error;
        // Equal bytes show that both the moved header and the moved contents were read from the
        // right place.
        EXPECT_EQ(r.image->flash, raw);
    }
}

// The two devices never reach an end of file, so the test can finish only if reading stops at a
// limit. These calls use the loader's overload that takes a path and opens it itself.
TEST(Loader, RefusesADirectoryAndEndlessDevicesWithoutReadingThemWhole) {
    const struct {
        std::string path;
        const char* message;
    } cases[] = {
        {testing::TempDir(), "is a directory, not a firmware image"},
        {"/dev/zero", "larger than 16 MB, not a firmware image"},
        {"/dev/urandom", "larger than 16 MB, not a firmware image"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const LoadResult result = loadFirmware(c.path, {false});
        EXPECT_FALSE(result.image.has_value());
        EXPECT_EQ(result.error, c.path + ": " + c.message);
        std::string err;
        EXPECT_EQ(runEmulator("--headless --ms 1 " + c.path, err), 2);
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
    }
}

// The counterpart of the strict checksum case in the table: the same kind of damage, but the image
// is loaded and the message moves from the error to the warnings.
TEST(Loader, AWrongChecksumIsOnlyAWarningWithoutStrict) {
    std::vector<std::uint8_t> b = goodImage();
    putWord(b, 28, 0x1234'5678);
    const LoadResult result = loadFirmware(b, "image.bin", {false});
    ASSERT_TRUE(result.image.has_value()) << result.error;
    // Asserted, not merely expected, because the next lines index the first warning.
    ASSERT_EQ(result.warnings.size(), 1u);
    EXPECT_NE(result.warnings[0].find("boot ROM would refuse"), std::string::npos);
    EXPECT_NE(result.warnings[0].find("word 7 should be " ), std::string::npos);

    const std::string path = writeTemp("checksum-warning", b);
    std::string err;
    EXPECT_EQ(runEmulator("--headless --ms 1 " + path, err), 0) << err;
    EXPECT_NE(err.find("warning"), std::string::npos) << err;
}

// Both loads are strict, so the image's checksum must hold too. The flash must equal the raw bytes
// in both cases, which shows that no ELF header ends up in it, and the reset vector keeps its
// Thumb bit (0x101).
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

TEST(Loader, TakesContentsThatEndExactlyAtTheEndOfFlashAndRefusesOneByteMore) {
    const std::vector<std::uint8_t> good = goodImage();
    const auto size = static_cast<std::uint32_t>(good.size());
    // The second segment starts at 0x40000 - 0x100 = 0x3FF00 and fills flash up to 0x3FFFF. One
    // byte more puts its last byte at 0x40000, the address in the refusal. tail + 1 = 257 must
    // stay within the 258 bytes of contents, or the file would be refused as truncated.
    constexpr std::uint32_t flashEnd = 0x4'0000, tail = 0x100;
    std::vector<std::uint8_t> fullBin = good;
    // The filler 0xA5 differs from erased flash (0xFF), so the last byte can be told to come from
    // the file.
    fullBin.resize(flashEnd, 0xA5);
    std::vector<std::uint8_t> overBin = fullBin;
    overBin.push_back(0xA5);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> file;
        std::string refusal;  // empty: taken, the last byte of flash from the file
    };
    const Case cases[] = {
        // The vectors at 0, and a second segment holding the last bytes of flash
        // (its contents: the first bytes of the file's contents, the image's).
        {"elf-to-the-end", elfOfSegments(good, {{0, 0, size, size}, {flashEnd - tail, flashEnd - tail, tail, tail}}), ""},
        {"elf-one-byte-over",
         elfOfSegments(good, {{0, 0, size, size}, {flashEnd - tail, flashEnd - tail, tail + 1, tail + 1}}),
         "the image is larger than the 256 KB flash: a segment ends at 0x00040000"},
        {"bin-to-the-end", fullBin, ""},
        {"bin-one-byte-over", overBin, "the image is larger than the 256 KB flash (262145 bytes)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LoadResult r = loadFirmware(c.file, c.name, {true});
        if (!c.refusal.empty()) {
            EXPECT_FALSE(r.image.has_value());
            EXPECT_EQ(r.error, std::string(c.name) + ": " + c.refusal);
            continue;
        }
        ASSERT_TRUE(r.image.has_value()) << r.error;
        ASSERT_EQ(r.image->flash.size(), flashEnd);
        // The raw image ends in filler. In the ELF, the last byte of flash is byte 0xFF of the
        // shared contents, as the second segment takes them from their start.
        const std::uint8_t last = c.file == fullBin ? std::uint8_t{0xA5} : good[tail - 1];
        EXPECT_EQ(r.image->flash[flashEnd - 1], last);
        EXPECT_EQ(r.image->flash[flashEnd - tail], c.file == fullBin ? std::uint8_t{0xA5} : good[0]);
    }
}

TEST(Loader, ReadsTheSymbolsOfAnElf) {
    SKIP_WITHOUT_SNIPPETS();
    const LoadResult r = loadFirmware(test::snippetPath("systick"), {true});
    ASSERT_TRUE(r.image.has_value()) << r.error;
    const SymbolTable& s = r.image->symbols;
    const auto pass = s.find("crossfade_pass_end");
    ASSERT_TRUE(pass.has_value());
    EXPECT_EQ(s.findDemangled("crossfade_pass_end"), pass);
    // ELF symbols of Thumb functions carry bit 0 set; the symbol table must give the plain
    // address, so that it can be compared with a program counter.
    EXPECT_EQ(*pass & 1u, 0u) << "function addresses without the Thumb bit";
    const int f = s.functionAt(*pass);
    // Ruled out before the cast below, which would turn a negative index into a huge one.
    ASSERT_GE(f, 0);
    EXPECT_EQ(s.functions()[static_cast<std::size_t>(f)].name, "crossfade_pass_end");
    // C++ names are found by what they read as; C names are their own.
    EXPECT_EQ(demangle("_ZN4Game3runEv"), "Game::run()");
    EXPECT_EQ(demangle("crossfade_pass_end"), "crossfade_pass_end");
}

// A file with more sections than the header's fields hold keeps the counts
// in the first section header: e_shnum 0 (the count in its sh_size) and
// e_shstrndx SHN_XINDEX (the index in its sh_link). The same file written
// that way reads the same.
TEST(Loader, ReadsTheSectionCountsKeptInTheFirstSectionHeader) {
    SKIP_WITHOUT_SNIPPETS();
    std::vector<std::uint8_t> bytes;
    std::string error;
    // The raw bytes are needed, not a loaded image, because the headers are patched in place and
    // parsed again.
    ASSERT_TRUE(readImageFile(test::snippetPath("systick"), bytes, error)) << error;
    const std::optional<ElfFile> plain = ElfFile::read(bytes, error);
    ASSERT_TRUE(plain.has_value()) << error;
    ASSERT_GT(plain->sections().size(), 2u);

    Elf32_Ehdr eh;
    std::memcpy(&eh, bytes.data(), sizeof eh);
    Elf32_Shdr first;
    std::memcpy(&first, bytes.data() + eh.e_shoff, sizeof first);
    // The count and the index must be copied out before the header's fields are overwritten below;
    // the other way round, the first section header would get 0 and SHN_XINDEX.
    first.sh_size = eh.e_shnum;
    first.sh_link = eh.e_shstrndx;
    eh.e_shnum = 0;
    eh.e_shstrndx = SHN_XINDEX;
    std::memcpy(bytes.data(), &eh, sizeof eh);
    std::memcpy(bytes.data() + eh.e_shoff, &first, sizeof first);

    const std::optional<ElfFile> extended = ElfFile::read(bytes, error);
    ASSERT_TRUE(extended.has_value()) << error;
    ASSERT_EQ(extended->sections().size(), plain->sections().size());
    for (std::size_t i = 0; i < plain->sections().size(); ++i) {
        EXPECT_EQ(extended->sections()[i].name, plain->sections()[i].name) << "section " << i;
        // The first section header has no name, so this also requires that it is left out of the
        // list. The names can match only if the index of the name table was taken from sh_link.
        EXPECT_FALSE(extended->sections()[i].name.empty()) << "section " << i;
    }
    ASSERT_EQ(extended->symbols().size(), plain->symbols().size());
    EXPECT_TRUE(extended->symbol("crossfade_pass_end").has_value());

    // A count there that runs past the file is a truncated table.
    first.sh_size = 1000;
    // Only the section header is written again, as the file header already sends the reader there
    // for the count. At 40 bytes each, 1000 headers would need 40,000 bytes from e_shoff on.
    std::memcpy(bytes.data() + eh.e_shoff, &first, sizeof first);
    EXPECT_FALSE(ElfFile::read(bytes, error).has_value());
    EXPECT_NE(error.find("truncated file: the section table ends at byte"), std::string::npos) << error;
}

}  // namespace
}  // namespace emu

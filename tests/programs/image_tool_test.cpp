// crossfade-image: its verdicts on good and bad images are the emulator's
// loader's (the same rules), patch makes a checksummed ELF and its flash
// image, and bad input is refused with status 2 and changes no file.
#include <elf.h>

#include <cstring>
#include <filesystem>

#include "firmware_image.hpp"
#include "hex.hpp"
#include "program_files.hpp"
#include "program_run.hpp"

namespace programs::test {
namespace {

// Checks the crossfade-image program against the emulator's loader. The helpers build firmware
// images in memory: image() makes a raw one, elfOf() wraps such bytes in an ELF, and putWord() and
// withWord() change single words. The tests write these bytes to a fresh folder, run the program
// on them as a separate command, and compare its exit status, output and files with what
// loaderVerdict() returns for the same bytes. Expected results are mostly rebuilt with the same
// helpers, so a change to image() moves both sides of those comparisons.
class ImageTool : public ProgramFiles {};

// Lies past the 192-byte (0xC0) vector table. It is the even address of the code; vectors store it
// with bit 0 set, 0x101, to select Thumb state.
constexpr std::uint32_t resetAt = 0x100;

// Stores v with its low byte first: 0x12345678 at 28 becomes 78 56 34 12. A string too short for
// the word is first grown with 0xFF, the value of erased flash.
void putWord(std::string& b, std::size_t at, std::uint32_t v) {
    if (b.size() < at + 4) b.resize(at + 4, '\xFF');
    for (unsigned i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
}

// The result must not depend on what word 7 holds at the time: the patch test calls this with
// 0x12345678 there and expects the same value that image() computed over a zero.
std::uint32_t checksumOf(const std::string& b) {
    return emu::vectorChecksum(std::vector<std::uint8_t>(b.begin(), b.end()));
}

// A raw image that would run: the vector table, "b ." at resetAt, then
// erased flash to size bytes.
std::string image(std::uint32_t sp = 0x1000'8000, std::uint32_t reset = resetAt | 1u, std::size_t size = 0x400) {
    // The size must reach past resetAt + 1, because the table and the code are written by index
    // without growing the string. Shorter images are cut afterwards with substr().
    std::string b(size, '\xFF');
    for (std::size_t i = 0; i < 192; ++i) b[i] = 0;
    putWord(b, 0, sp);
    putWord(b, 4, reset);
    // Words 2 to 6 are handler vectors, which get the same valid Thumb address as the default
    // reset.
    for (int i = 2; i < 7; ++i) putWord(b, 4 * static_cast<std::size_t>(i), resetAt | 1u);
    // Comes after words 0 to 6 are set, since the checksum covers them. The code bytes written
    // next lie outside the table and leave it valid.
    putWord(b, 28, checksumOf(b));
    b[resetAt] = '\xFE';
    b[resetAt + 1] = '\xE7';
    return b;
}

// Works on its own copy and renews the checksum, so that a refusal of the result is due to the
// changed word and not to a stale word 7.
std::string withWord(std::string b, std::size_t at, std::uint32_t v) {
    putWord(b, at, v);
    putWord(b, 28, checksumOf(b));
    return b;
}

// An executable for the given machine holding contents at address 0.
std::string elfOf(const std::string& contents, std::uint16_t machine = EM_ARM) {
    // Zero-initialised, so the fields not set below, such as the section header ones, read as
    // absent.
    Elf32_Ehdr eh{};
    std::memcpy(eh.e_ident, ELFMAG, SELFMAG);
    eh.e_ident[EI_CLASS] = ELFCLASS32;
    eh.e_ident[EI_DATA] = ELFDATA2LSB;
    eh.e_ident[EI_VERSION] = EV_CURRENT;
    eh.e_type = ET_EXEC;
    eh.e_machine = machine;
    eh.e_version = EV_CURRENT;
    eh.e_entry = resetAt | 1u;
    eh.e_phoff = sizeof eh;
    eh.e_ehsize = sizeof eh;
    eh.e_phentsize = sizeof(Elf32_Phdr);
    eh.e_phnum = 1;
    Elf32_Phdr ph{};
    ph.p_type = PT_LOAD;
    // The contents follow the two headers directly: 52 + 32 = 84 bytes into the file. The load
    // addresses stay 0 from the initialiser, which puts the vector table at the start of flash.
    ph.p_offset = sizeof eh + sizeof ph;
    ph.p_filesz = ph.p_memsz = static_cast<std::uint32_t>(contents.size());
    ph.p_flags = PF_R | PF_X;
    std::string b(sizeof eh + sizeof ph, '\0');
    std::memcpy(b.data(), &eh, sizeof eh);
    std::memcpy(b.data() + sizeof eh, &ph, sizeof ph);
    return b + contents;
}

// Takes the path as well as the bytes because the loader's messages name the file, and the test
// compares them with the program's output word for word.
emu::LoadResult loaderVerdict(const std::string& bytes, const std::string& path) {
    return emu::loadFirmware(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), path, {true});
}

TEST_F(ImageTool, ChecksGoodAndBadImagesAsTheEmulatorsLoaderDoes) {
    std::string badChecksum = image();
    // Words 0 to 6 add up to 0x10008000 + 6 * 0x101 = 0x10008606, so a zero in word 7 cannot
    // balance them.
    putWord(badChecksum, 28, 0);
    // 0x2FC is beyond the vectors and the code but inside the 0x400 bytes, so the image still
    // loads and only check --flash objects.
    std::string protectedImage = withWord(image(), 0x2FC, 0x4321'8765);
    struct Case {
        const char* name;
        std::string bytes;
        const char* refusal;       // part of the message of both; nullptr: both take it
        const char* flashRefusal;  // what check --flash says beyond that; nullptr: as check
    };
    // Several cases sit right at a limit. A stack pointer of 0x10008000, the end of RAM, is
    // accepted and 0x10008004 is not; 256 KB fits and 4 bytes more do not. Reset vector 0x401
    // means address 0x400, the first byte past the image, and 0x41 means 0x40, inside the table.
    const Case cases[] = {
        {"good.bin", image(), nullptr, nullptr},
        {"good.elf", elfOf(image()), nullptr, "an ELF file, not a flash image"},
        {"the whole flash.bin", image(0x1000'8000, resetAt | 1u, 256 * 1024), nullptr, nullptr},
        {"checksum wrong.bin", badChecksum, "vector checksum is wrong: words 0-7 sum to", nullptr},
        {"checksum wrong.elf", elfOf(badChecksum), "vector checksum is wrong", "an ELF file"},
        {"too large.bin", image(0x1000'8000, resetAt | 1u, 256 * 1024 + 4), "larger than the 256 KB flash (262148 bytes)", nullptr},
        {"too large.elf", elfOf(image(0x1000'8000, resetAt | 1u, 300 * 1024)), "larger than the 256 KB flash", "an ELF file"},
        {"too short.bin", image().substr(0, 128), "too small to hold a vector table (128 bytes)", nullptr},
        {"empty.bin", "", "the file is empty", nullptr},
        {"for x86.elf", elfOf(image(), EM_386), "not an ARM image (ELF machine 3)", "an ELF file"},
        {"stack in flash.bin", image(0x0000'1000), "initial stack pointer 0x00001000 is not a word-aligned address in RAM", nullptr},
        {"stack in SRAM1.bin", image(0x2000'0800), "initial stack pointer 0x20000800", nullptr},
        {"stack past RAM.bin", image(0x1000'8004), "initial stack pointer 0x10008004", nullptr},
        {"reset in ARM state.bin", image(0x1000'8000, resetAt), "reset vector 0x00000100 has no Thumb bit", nullptr},
        {"reset into the vectors.bin", image(0x1000'8000, 0x41), "reset vector 0x00000041 points outside the image", nullptr},
        {"reset past the end.bin", image(0x1000'8000, 0x401), "reset vector 0x00000401 points outside the image", nullptr},
        {"protected.bin", protectedImage, nullptr, "code-read-protection word at 0x2FC is 0x43218765"},
    };
    const std::string dir = freshDir("images");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir + "/" + c.name;
        writeFile(path, c.bytes);
        const emu::LoadResult loaded = loaderVerdict(c.bytes, path);
        const ProgramRun check = runProgram(imageTool, {"check", path});
        if (c.refusal == nullptr) {
            EXPECT_TRUE(loaded.image.has_value()) << loaded.error;
            EXPECT_EQ(check.status, 0) << check.err;
            EXPECT_TRUE(has(check.out, path + ": good")) << check.out;
        } else {
            // Stops the test here if the loader took the image, as there would be no refusal to
            // compare with.
            ASSERT_FALSE(loaded.image.has_value());
            EXPECT_TRUE(has(loaded.error, c.refusal)) << loaded.error;
            EXPECT_EQ(check.status, 2);
            // Word for word the loader's message, which names the file.
            EXPECT_EQ(check.err, "crossfade-image: " + loaded.error + "\n");
        }
        const ProgramRun flash = runProgram(imageTool, {"check", "--flash", path});
        // A refusal of its own comes first, then the one shared with plain check. For "checksum
        // wrong.elf" the flash check must therefore complain about the ELF format, not the
        // checksum; "good.elf" passes check yet fails here.
        const char* flashRefusal = c.flashRefusal != nullptr ? c.flashRefusal : c.refusal;
        if (flashRefusal == nullptr) {
            EXPECT_EQ(flash.status, 0) << flash.err;
        } else {
            EXPECT_EQ(flash.status, 2);
            EXPECT_TRUE(has(flash.err, "crossfade-image: " + path + ": ")) << flash.err;
            EXPECT_TRUE(has(flash.err, flashRefusal)) << flash.err;
        }
        // explain gives check's verdict, and shows the table when the loader
        // takes the image but for its checksum.
        const ProgramRun explain = runProgram(imageTool, {"explain", path});
        EXPECT_EQ(explain.status, check.status) << explain.out << explain.err;
        if (check.status == 0) {
            EXPECT_TRUE(has(explain.out, "verdict: the boot ROM would start it")) << explain.out;
        } else if (has(c.refusal, "checksum")) {
            EXPECT_TRUE(has(explain.out, "word 7     checksum")) << explain.out;
            EXPECT_TRUE(has(explain.out, "verdict: refused: vector checksum is wrong")) << explain.out;
        } else {
            // For other refusals explain has no table to show and must print the same error as
            // check.
            EXPECT_EQ(explain.err, check.err);
        }
    }
}

TEST_F(ImageTool, PatchWritesTheChecksumIntoTheElfAndMakesItsFlashImage) {
    const std::string dir = freshDir("patch");
    std::string unpatched = image();
    // Any wrong value serves; a non-zero one also shows that patch does not add the old word into
    // the new checksum.
    putWord(unpatched, 28, 0x1234'5678);
    const std::string elf = dir + "/image.elf", bin = dir + "/image.bin";
    writeFile(elf, elfOf(unpatched));
    ASSERT_FALSE(loaderVerdict(readFile(elf), elf).image.has_value()) << "the checksum is wrong before";

    const ProgramRun r = runProgram(imageTool, {"patch", elf, "--bin", bin});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.out, elf + ": valid-code checksum " + emu::hex(checksumOf(unpatched)) + " in vector 7")) << r.out;
    const emu::LoadResult patched = loaderVerdict(readFile(elf), elf);
    ASSERT_TRUE(patched.image.has_value()) << patched.error;
    // Compares the whole file, headers included, with an ELF built around an image whose checksum
    // was right from the start.
    EXPECT_EQ(readFile(elf), elfOf(image())) << "only word 7 changed";
    const std::string flash = readFile(bin);
    // The flash file must hold the very bytes the loader places in flash, without the ELF headers.
    EXPECT_EQ(flash, std::string(patched.image->flash.begin(), patched.image->flash.end()));
    // Patching again changes nothing.
    ASSERT_EQ(runProgram(imageTool, {"patch", elf, "--bin", bin}).status, 0);
    EXPECT_EQ(readFile(elf), elfOf(image()));
    EXPECT_EQ(readFile(bin), flash);
}

TEST_F(ImageTool, RefusesBadInputWithStatus2AndChangesNoFile) {
    const std::string dir = freshDir("bad");
    const std::string x86 = dir + "/x86.elf", raw = dir + "/raw.bin", bin = dir + "/out.bin";
    // An intact image but for its machine, so the patch case that reaches it is refused for that
    // alone.
    writeFile(x86, elfOf(image(), EM_386));
    writeFile(raw, image());
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        int status;
        std::string message;  // part of standard error
    };
    const Case cases[] = {
        {"no command", {}, 2, "no command given"},
        {"unknown command", {"fix", raw}, 2, "unknown command 'fix'"},
        {"unknown option", {"check", "--fast", raw}, 2, "unknown option '--fast'"},
        {"two images", {"check", raw, raw}, 2, "check takes one image, got 2"},
        {"--bin without a name", {"patch", x86, "--bin"}, 2, "--bin needs a file name"},
        {"--bin with check", {"check", raw, "--bin", bin}, 2, "--bin goes with patch only"},
        {"--flash with patch", {"patch", "--flash", x86}, 2, "--flash goes with check only"},
        {"missing file", {"check", dir + "/none.bin"}, 2, dir + "/none.bin: cannot open the file"},
        {"a folder", {"explain", dir}, 2, dir + ": is a directory"},
        {"patch of a raw image", {"patch", raw, "--bin", bin}, 2, raw + ": not an ELF file"},
        {"patch of an image for another chip", {"patch", x86, "--bin", bin}, 2, x86 + ": not an ARM image"},
    };
    // Taken once before the loop and compared after each case, so a run that alters an input fails
    // under that case's name.
    const std::string x86Before = readFile(x86), rawBefore = readFile(raw);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramRun r = runProgram(imageTool, c.arguments);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_TRUE(has(r.err, "crossfade-image: ")) << r.err;
        EXPECT_TRUE(has(r.err, c.message)) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(readFile(x86), x86Before);
        EXPECT_EQ(readFile(raw), rawBefore);
        // Several cases name this file as the --bin output; a refused command must not leave even
        // an empty one behind.
        EXPECT_FALSE(std::filesystem::exists(bin));
    }

    // A flash image that cannot be written: status 1, named.
    const std::string elf = dir + "/good.elf";
    // The input is good here, so only the output path can fail. That gives status 1, kept apart
    // from the 2 for bad input.
    writeFile(elf, elfOf(image()));
    const ProgramRun r = runProgram(imageTool, {"patch", elf, "--bin", dir + "/no such folder/out.bin"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(has(r.err, "no such folder/out.bin")) << r.err;

    // No image is given, yet the status is 0: --help has to win over the complaint about missing
    // arguments.
    const ProgramRun help = runProgram(imageTool, {"check", "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(has(help.out, "Usage: crossfade-image patch ELF")) << help.out;
}

}  // namespace
}  // namespace programs::test

/*
 * Patches, checks and explains LPC11U68 firmware images from the command line. The argument parser
 * settles on one command, one image path and the options that command allows, then hands over to
 * the matching function, whose return value becomes the exit status. All three commands read the
 * whole file into memory and pass it through the emulator's loader, strictly or leniently about
 * the checksum, so their verdicts rest on the same rules. Results go to stdout, while refusals go
 * to stderr with the program name in front. Only patching writes files, and not before the patched
 * bytes have passed the strict load in memory.
 */
#include "image_tool.hpp"

#include <elf.h>

#include <cstdint>
#include <cstdio>
#include <optional>

#include "emu/image/boot_rules.hpp"
#include "emu/image/elf_file.hpp"
#include "emu/image/firmware_image.hpp"
#include "files/output_file.hpp"

namespace image_tool {
namespace {

constexpr const char* program = "crossfade-image";

constexpr const char* usage = R"(Usage: crossfade-image patch ELF [--bin FILE.bin]
       crossfade-image check [--flash] IMAGE
       crossfade-image explain IMAGE
       crossfade-image --help

The LPC11U68's boot ROM starts the program in flash only if words 0-7 of
the vector table add up to 0 (mod 2^32); word 7 is kept for that. The tool
applies the same rules as the emulator's loader (crossfade-emu --strict).

  patch ELF      writes that checksum into word 7 of the linked ELF file
                 (in place), then checks the image as check does
  --bin FILE     with patch: also writes the flash image, the bytes from
                 address 0 that the emulator loads from the ELF
  check IMAGE    refuses an image (ELF or raw .bin) the boot ROM would not
                 start or the program could not run: the stack pointer not
                 in RAM, the reset vector not into the image's code in Thumb
                 state, shorter than the vector table, larger than the flash,
                 a wrong checksum
  --flash        with check: also refuses what must not be written into the
                 flash: an ELF file (the flash takes the raw bytes) or a
                 code-read-protection word at 0x2FC other than 0xFFFFFFFF
  explain IMAGE  shows the vector table's words, the checksum and the
                 verdict
  -h, --help     this help

Exit status: 0 good (or written), 1 a file could not be written, 2 bad
arguments or an image that fails the check.
)";

// Hands the status back so that a caller can report and leave in one statement, as in return
// fail(2, error).
int fail(int status, const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", program, message.c_str());
    return status;
}

int badArguments(const std::string& message) { return fail(2, message + " (see --help)"); }

// The image's flash bytes, loaded as the emulator loads them (strict: a wrong
// checksum is refused); nullopt after printing the refusal.
std::optional<emu::FirmwareImage> load(const std::vector<std::uint8_t>& bytes, const std::string& path, bool strict) {
    // With strict false a wrong checksum is let through, which patch needs because it has yet to
    // write the right one.
    emu::LoadResult r = emu::loadFirmware(bytes, path, {strict});
    if (!r.image) {
        fail(2, r.error);
        return std::nullopt;
    }
    return std::move(*r.image);
}

// What check --flash refuses beyond the loader.
std::string flashRefusal(const std::vector<std::uint8_t>& bytes, const std::string& path) {
    // An empty result means there is nothing to refuse; the caller tests for that rather than for
    // a status.
    if (emu::looksLikeElf(bytes)) return path + ": an ELF file, not a flash image (use the .bin beside it)";
    // In a raw image the file offset is the flash address, so the protection word can be looked up
    // in the file's bytes directly. That holds only once an ELF file has been ruled out above.
    const boot::Verdict v = boot::checkProtection(bytes);
    return v.good() ? std::string() : path + ": " + v.message;
}

// Returns 0 for a good image and 2 for every refusal, an unreadable file included, since nothing
// is written here.
int check(const std::string& path, bool flash) {
    std::vector<std::uint8_t> bytes;
    std::string error;
    if (!emu::readImageFile(path, bytes, error)) return fail(2, error);
    // Asked before loading, because the loader accepts ELF files: with --flash the user should
    // hear that the file is of the wrong kind, not of some fault inside it.
    if (flash && emu::looksLikeElf(bytes)) return fail(2, flashRefusal(bytes, path));
    const std::optional<emu::FirmwareImage> image = load(bytes, path, true);
    if (!image) return 2;
    // The ELF case has already returned, so what is left for this second call to find is the
    // protection word.
    if (flash) {
        const std::string refusal = flashRefusal(bytes, path);
        if (!refusal.empty()) return fail(2, refusal);
    }
    std::printf("%s: good: the boot ROM would start it (%zu bytes of flash)\n", path.c_str(), image->flash.size());
    return 0;
}

int explain(const std::string& path) {
    std::vector<std::uint8_t> bytes;
    std::string error;
    if (!emu::readImageFile(path, bytes, error)) return fail(2, error);
    // Loaded leniently so that an image with a wrong checksum still gets its words printed; the
    // verdict further down comes from checkStart instead. Other load errors end the command here,
    // before any table is shown.
    emu::LoadResult r = emu::loadFirmware(bytes, path, {false});
    if (!r.image) return fail(2, r.error);
    // A reference into r, which therefore has to outlive all the printing below.
    const std::vector<std::uint8_t>& f = r.image->flash;
    std::printf("%s: %s, %zu bytes of flash from address 0\n", path.c_str(),
                r.image->fromElf ? "an ELF file" : "a raw flash image", f.size());
    std::printf("  word 0     initial stack pointer  %s\n", boot::hex(boot::word(f, 0)).c_str());
    std::printf("  word 1     reset vector           %s\n", boot::hex(boot::word(f, 4)).c_str());
    std::printf("  words 2-6  handlers, reserved    ");
    // Words are four bytes each, so words 2 to 6 are read at byte addresses 8 to 24.
    for (std::uint32_t i = 2; i < boot::checksumWord; ++i) std::printf(" %s", boot::hex(boot::word(f, 4 * i)).c_str());
    std::printf("\n  word 7     checksum               %s (should be %s; words 0-7 sum to %s)\n",
                boot::hex(boot::word(f, 4 * boot::checksumWord)).c_str(), boot::hex(boot::vectorChecksum(f)).c_str(),
                boot::hex(boot::vectorSum(f)).c_str());
    // Protection only changes the wording of the output. An image that would start but has the
    // word set still returns 0, unlike check --flash, which refuses it with 2.
    const boot::Verdict protection = boot::checkProtection(f);
    std::printf("  code-read-protection word at 0x%X: %s (%s)\n", boot::crpAddress,
                boot::hex(boot::word(f, boot::crpAddress)).c_str(), protection.good() ? "none" : "set");
    const boot::Verdict start = boot::checkStart(f);
    if (!start.good()) {
        std::printf("  verdict: refused: %s\n", start.message.c_str());
        return 2;
    }
    std::printf("  verdict: the boot ROM would start it%s\n",
                protection.good() ? "" : "; writing it into the flash would turn on code read protection");
    return 0;
}

// An empty binPath means no flash image is wanted; run refuses an empty --bin name, so the two
// cases can't be confused.
int patch(const std::string& elfPath, const std::string& binPath) {
    std::vector<std::uint8_t> bytes;
    std::string error;
    if (!emu::readImageFile(elfPath, bytes, error)) return fail(2, error);
    if (!emu::looksLikeElf(bytes)) return fail(2, elfPath + ": not an ELF file (patch takes the linked image)");
    // Everything but the checksum as the loader wants it.
    const std::optional<emu::FirmwareImage> unpatched = load(bytes, elfPath, false);
    if (!unpatched) return 2;
    // The loaded image is laid out by flash address, so the segment table is needed to learn where
    // word 7 sits in the file.
    const std::optional<emu::ElfFile> elf = emu::ElfFile::read(bytes, error);
    if (!elf) return fail(2, elfPath + ": " + error);
    // Word 7 in the file: in the contents of the segment that loads it.
    constexpr std::uint32_t at = 4 * boot::checksumWord;
    std::optional<std::uint32_t> offset;
    for (const emu::ElfFile::Segment& s : elf->segments()) {
        // All four bytes must come from the file, not from memory the segment merely reserves. A
        // segment at address 0 with file offset 0x10000 needs at least 32 bytes of contents and
        // puts word 7 at 0x1001C. The 64-bit sums keep an address near the top of the range from
        // wrapping round and matching.
        if (s.type == PT_LOAD && s.physicalAddress <= at && std::uint64_t{at} + 4 <= std::uint64_t{s.physicalAddress} + s.fileSize)
            offset = s.offset + (at - s.physicalAddress);
    }
    if (!offset) return fail(2, elfPath + ": no loadable contents hold word 7 of the vector table (address 0x1C)");
    const std::uint32_t checksum = boot::vectorChecksum(unpatched->flash);
    // Stored low byte first, as the little-endian core reads it: 0x12345678 becomes 78 56 34 12.
    for (unsigned i = 0; i < 4; ++i) bytes[*offset + i] = static_cast<std::uint8_t>(checksum >> (8 * i));
    // The strict load proves the patched bytes before anything reaches the disk, so a refused
    // image leaves the ELF file as it was. It also yields the flash bytes with the new checksum
    // for --bin.
    const std::optional<emu::FirmwareImage> image = load(bytes, elfPath, true);
    if (!image) return 2;

    if (!files::writeWhole(elfPath, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), error))
        return fail(1, error);
    // The ELF file is already patched by now; if this write fails, the status is 1 but that change
    // stays.
    if (!binPath.empty() &&
        !files::writeWhole(binPath, std::string_view(reinterpret_cast<const char*>(image->flash.data()), image->flash.size()),
                           error))
        return fail(1, error);
    std::printf("%s: valid-code checksum %s in vector 7%s%s\n", elfPath.c_str(), boot::hex(checksum).c_str(),
                binPath.empty() ? "" : "; flash image ", binPath.c_str());
    return 0;
}

}  // namespace

int run(const std::vector<std::string>& arguments) {
    std::vector<std::string> files;
    std::string bin;
    // Options may stand before or after the command and the image, until "--" clears the options
    // flag and the rest are taken as plain names.
    bool flash = false, binGiven = false, options = true;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        if (options && (a == "-h" || a == "--help")) {
            std::fputs(usage, stdout);
            return 0;
        }
        if (options && a == "--") {
            options = false;
        } else if (options && a == "--flash") {
            flash = true;
        } else if (options && (a == "--bin" || a.rfind("--bin=", 0) == 0)) {
            if (a == "--bin") {
                if (i + 1 >= arguments.size()) return badArguments("--bin needs a file name");
                // Takes the next argument whatever it looks like, so "--bin --flash" names a file
                // called --flash.
                bin = arguments[++i];
            } else {
                // Drops the six characters of "--bin=", so "--bin=out.bin" gives out.bin.
                bin = a.substr(6);
            }
            if (bin.empty()) return badArguments("--bin: an empty file name");
            binGiven = true;
        } else if (options && a.size() > 1 && a[0] == '-') {
            return badArguments("unknown option '" + a + "'");
        } else {
            files.push_back(a);
        }
    }
    if (files.empty()) return badArguments("no command given: patch, check or explain");
    // The first plain argument is the command; once it is erased, files holds image paths only.
    const std::string command = files.front();
    files.erase(files.begin());
    if (command != "patch" && command != "check" && command != "explain")
        return badArguments("unknown command '" + command + "': patch, check or explain");
    if (files.size() != 1)
        return badArguments(command + " takes one image, got " + std::to_string(files.size()));
    if (binGiven && command != "patch") return badArguments("--bin goes with patch only");
    if (flash && command != "check") return badArguments("--flash goes with check only");
    if (files.front().empty()) return badArguments("an empty file name");
    if (command == "patch") return patch(files.front(), bin);
    if (command == "check") return check(files.front(), flash);
    return explain(files.front());
}

}  // namespace image_tool

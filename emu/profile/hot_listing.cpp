/*
 * Builds the text listing by joining three sources at each address that ran: the profiler's
 * counts, Capstone's decoding of the bytes the code reader returns, and the source line from the
 * line table. The profiler ranks the functions; the symbol's address and size then select a range
 * of the address-ordered counts, and each count in it becomes one row. Functions are written in
 * rank order, while rows inside a function follow the addresses so that gaps between them can be
 * shown.
 */
#include "hot_listing.hpp"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>

#include <capstone/capstone.h>

#include "svg_text.hpp"

namespace emu {

namespace {

std::string format(const char* f, auto... args) {
    char text[512];
    std::snprintf(text, sizeof text, f, args...);
    return text;
}

// A source path shortened to below the current directory when it is there.
std::string shortPath(const std::string& path) {
    std::error_code ec;
    // The trailing slash keeps a sibling directory from matching: with /a/b as the current
    // directory, /a/bc/x.c keeps its whole path.
    const std::string here = std::filesystem::current_path(ec).string() + "/";
    if (!ec && path.rfind(here, 0) == 0) return path.substr(here.size());
    return path;
}

std::string sourceOf(const LineTable& lines, std::uint32_t address) {
    const LineTable::Line l = lines.at(address);
    return l.file.empty() ? "" : shortPath(l.file) + ":" + std::to_string(l.line);
}

// Owns one Capstone handle for the length of a listing. If opening fails, ok stays false, at()
// reports everything as not decoding, and the listing still comes out with its counts.
struct Disassembler {
    csh handle = 0;
    bool ok = false;
    Disassembler() { ok = cs_open(CS_ARCH_ARM, static_cast<cs_mode>(CS_MODE_THUMB | CS_MODE_MCLASS), &handle) == CS_ERR_OK; }
    ~Disassembler() {
        if (ok) cs_close(&handle);
    }
    // A copy would hold the same handle, and both destructors would close it.
    Disassembler(const Disassembler&) = delete;
    Disassembler& operator=(const Disassembler&) = delete;

    // The instruction at address: its text and size (2 when it does not decode).
    std::pair<std::string, std::uint32_t> at(const std::vector<std::uint8_t>& bytes, std::uint32_t address) const {
        cs_insn* insn = nullptr;
        const std::size_t n = ok ? cs_disasm(handle, bytes.data(), bytes.size(), address, 1, &insn) : 0;
        // Two bytes is the smallest Thumb instruction, so after a failed decode the caller's
        // expected address moves on by the least possible amount.
        std::pair<std::string, std::uint32_t> result{"(does not decode)", 2};
        if (n == 1) result = {std::string(insn[0].mnemonic) + " " + insn[0].op_str, insn[0].size};
        if (insn != nullptr) cs_free(insn, n);
        return result;
    }
};

}  // namespace

std::string hotListing(const Profiler& profile, const SymbolTable& symbols, const CodeReader& code,
                       const LineTable& lines, const ListingOptions& options) {
    // At least 1, so that the percentages of a run without cycles divide by something.
    const double total = static_cast<double>(std::max<std::uint64_t>(1, profile.total()));
    std::string out = "Hottest functions by self cycles, " + grouped(profile.total()) + " cycles in all.\n";
    out += options.perInstruction
               ? "Per instruction: times run, times it branched (taken), cycles charged to it (wait states of a "
                 "branch target included);\n"
               : "Per translated block (the Unicorn core), at its first instruction: times run, times it ended in a "
                 "taken branch, its cycles;\n";
    out += "'*' marks the function's hottest instructions (at least half the cycles of its hottest one). A function's "
           "self cycles\nalso hold its exception entry and return. ";
    out += lines.empty() ? "No source lines: " + lines.why() + ".\n" : "Source lines from the image's DWARF line tables.\n";

    // The profiler hands out its counts unordered. The ordered copy gives both the address order
    // of the rows and the lower_bound searches that cut out one function's range.
    std::map<std::uint32_t, Profiler::Counts> sorted(profile.instructions().begin(), profile.instructions().end());
    Disassembler disassembler;
    std::size_t listed = 0;
    // Two more than asked for, because the slots for code without a symbol and for sleep may rank
    // among the first. They carry a negative function and are skipped, which still leaves
    // options.functions real ones when that many exist.
    for (const Profiler::Entry& e : profile.top(options.functions + 2)) {
        if (e.function < 0 || listed == options.functions) continue;
        ++listed;
        const Symbol& s = symbols.functions()[static_cast<std::size_t>(e.function)];
        // The range is half open. A symbol of size 0 is taken as 2 bytes long, so the count at its
        // first instruction is still found.
        const auto first = sorted.lower_bound(s.address), last = sorted.lower_bound(s.address + std::max(s.size, 2u));
        std::uint64_t hottest = 0, listedCycles = 0;
        for (auto it = first; it != last; ++it) {
            hottest = std::max(hottest, it->second.cycles);
            listedCycles += it->second.cycles;
        }
        const std::string source = sourceOf(lines, s.address);
        out += "\n" + e.name + "  at " + format("0x%08X", s.address) + ", " + std::to_string(s.size) + " bytes" +
               (source.empty() ? "" : ", " + source) + "\n";
        out += "  self " + grouped(e.self) + " cycles (" + svgNumber(100.0 * static_cast<double>(e.self) / total, 1) +
               "% of all), " + grouped(listedCycles) + " in its instructions; entries " + grouped(e.entries) +
               ", calls " + grouped(e.calls) + "\n";
        out += format("  %-10s %12s %12s %14s %6s  %-30s %s\n", "address", "count", "taken", "cycles", "%", "instruction",
                      "source");
        std::uint32_t expected = s.address;
        for (auto it = first; it != last; ++it) {
            const std::uint32_t address = it->first;
            // Tells of the bytes between the end of the previous row's instruction and this one.
            // After a 4-byte instruction at 0x100, expected is 0x104; a next row at 0x10A reports
            // 6 bytes not run. Per block there is no such line, since rows there stand only at
            // block starts and a gap would not mean unrun code.
            if (options.perInstruction && address > expected) out += format("  %-10s (%u bytes not run)\n", "...", address - expected);
            // Four bytes hold the longest Thumb instruction; for a 2-byte one the decoder ignores
            // the rest.
            const std::vector<std::uint8_t> bytes = code(address, 4);
            const auto [text, size] = disassembler.at(bytes, address);
            const Profiler::Counts& c = it->second;
            // With a hottest row of 100 cycles, a row of 50 is marked and one of 49 is not. When
            // no row has cycles, none is marked.
            const bool hot = hottest != 0 && c.cycles * 2 >= hottest;
            // The percentage is the row's share of this function's self cycles, not of the whole
            // run.
            out += format("%c 0x%08X %12llu %12llu %14llu %5.1f%%  %-30s %s\n", hot ? '*' : ' ', address,
                          static_cast<unsigned long long>(c.count), static_cast<unsigned long long>(c.taken),
                          static_cast<unsigned long long>(c.cycles),
                          e.self == 0 ? 0.0 : 100.0 * static_cast<double>(c.cycles) / static_cast<double>(e.self),
                          text.c_str(), sourceOf(lines, address).c_str());
            expected = address + (options.perInstruction ? size : 2);
        }
    }
    return out;
}

}  // namespace emu

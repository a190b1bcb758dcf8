/*
 * Writes the four files one after another and stops at the first that fails. The stacks are
 * collected once and feed both the folded text and the flame graph, so the two agree. The listing
 * comes last, as it also needs the line tables and the machine's memory.
 */
#include "profile_outputs.hpp"

#include <filesystem>

#include "flame_graph.hpp"
#include "folded_stacks.hpp"
#include "hot_listing.hpp"
#include "line_table.hpp"
#include "files/output_file.hpp"
#include "pass_plot.hpp"

namespace emu {

bool writeProfileOutputs(Machine& machine, const std::string& dir, std::string& error) {
    const Profiler* p = machine.profiler();
    if (p == nullptr) {
        error = "the run was not profiled";
        return false;
    }
    const std::string image = std::filesystem::path(machine.image().path).filename().string();
    const std::vector<Profiler::Stack> stacks = p->stacks();
    const auto write = [&](std::string_view name, const std::string& text) {
        return files::writeWhole((std::filesystem::path(dir) / name).string(), text, error);
    };
    // The files are picked by index below, so a change to the name list has to be matched here.
    static_assert(profileFileNames.size() == 4);
    if (!write(profileFileNames[0], foldedStacks(stacks))) return false;
    const std::string passes = std::to_string(p->passCycles().size()) + " passes";
    if (!write(profileFileNames[1], flameGraphSvg(stacks, "Cycles of " + image + ", " + passes + ", " +
                                                      std::string(nameOf(machine.coreKind())) + " core")))
        return false;
    if (!write(profileFileNames[2], passPlotSvg(p->passCycles(), p->passEvents(), "Cycles per pass of " + image))) return false;
    // An empty path makes the table record that a raw image has no debug information, which the
    // listing then prints.
    const LineTable lines(machine.image().fromElf ? machine.image().path : std::string());
    const CodeReader code = [&machine](std::uint32_t address, std::uint32_t size) {
        std::vector<std::uint8_t> bytes(size);
        for (std::uint32_t i = 0; i < size; ++i) {
            const std::uint32_t a = address + i;
            // Memory is read by aligned words and the byte shifted out, lowest address first:
            // address 0x102 reads the word at 0x100 and shifts it by 16.
            bytes[i] = static_cast<std::uint8_t>(machine.readWord(a & ~3u) >> (8 * (a & 3u)));
        }
        return bytes;
    };
    ListingOptions options;
    options.perInstruction = machine.coreKind() == CoreKind::own;
    return write(profileFileNames[3], hotListing(*p, machine.image().symbols, code, lines, options));
}

}  // namespace emu

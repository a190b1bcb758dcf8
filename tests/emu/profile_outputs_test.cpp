// The profile's files from a run of the firmware: the folded stacks add up
// to the profile's total, and the listing's cycles of the row loop are the
// timing table's cycles of each instruction times its counts.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "emu/image/firmware_image.hpp"
#include "emu/machine/machine.hpp"
#include "emu/profile/profile_outputs.hpp"

namespace emu {
namespace {

constexpr std::uint64_t noDeadline = ~std::uint64_t{0};

std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct ListedInstruction {
    std::uint32_t address = 0;
    std::uint64_t count = 0, taken = 0, cycles = 0;
    bool hot = false;
};

// The instruction lines of function's section of the listing.
std::vector<ListedInstruction> listedInstructions(const std::string& listing, const std::string& function) {
    std::vector<ListedInstruction> out;
    std::istringstream in(listing);
    std::string line;
    bool inside = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] != ' ' && line[0] != '*') inside = line.rfind(function + "  at ", 0) == 0;
        if (!inside || line.size() < 4 || line.substr(2, 2) != "0x") continue;
        ListedInstruction i;
        i.hot = line[0] == '*';
        std::istringstream fields(line.substr(2));
        std::string address;
        fields >> address >> i.count >> i.taken >> i.cycles;
        i.address = static_cast<std::uint32_t>(std::stoul(address, nullptr, 16));
        out.push_back(i);
    }
    return out;
}

TEST(ProfileOutputs, FoldedStacksAddUpAndTheRowLoopCostsWhatTheTimingTableSays) {
    if (std::string(EMU_FIRMWARE_ELF).empty()) GTEST_SKIP() << "no firmware image: arm-none-eabi-gcc was not found";
    const LoadResult loaded = loadFirmware(EMU_FIRMWARE_ELF, {true});
    ASSERT_TRUE(loaded.image.has_value()) << loaded.error;
    MachineOptions options;
    options.profile = true;
    Machine m(*loaded.image, options);
    // The first pass starts the console up; the profile is of the frames after it.
    ASSERT_EQ(m.run(noDeadline), StopReason::passEnd) << m.stopMessage();
    m.profiler()->restart(m.cycles());
    while (m.passes() < 4) ASSERT_EQ(m.run(noDeadline), StopReason::passEnd) << m.stopMessage();

    const std::filesystem::path dir = testing::TempDir() + "profile-" + std::to_string(getpid());
    std::filesystem::create_directories(dir);
    std::string error;
    ASSERT_TRUE(writeProfileOutputs(m, dir.string(), error)) << error;

    // Every cycle charged is on one line, and each line's stack starts at the reset handler.
    std::istringstream folded(readText(dir / "stacks.folded"));
    std::uint64_t sum = 0;
    std::size_t lines = 0;
    std::string line;
    while (std::getline(folded, line)) {
        ++lines;
        const std::size_t space = line.rfind(' ');
        ASSERT_NE(space, std::string::npos) << line;
        sum += std::stoull(line.substr(space + 1));
        EXPECT_EQ(line.rfind("resetHandler", 0), 0u) << line;
    }
    EXPECT_GT(lines, 20u);
    EXPECT_EQ(sum, m.profiler()->total());

    // The row loop: code in RAM (no wait states) whose single stores go to
    // the GPIO port (1 cycle, not the table's 2) and whose STM to the row in RAM.
    const std::vector<ListedInstruction> row = listedInstructions(readText(dir / "listing.txt"), "crossfadeRowPixels");
    std::size_t hot = 0;
    std::uint64_t listed = 0;
    for (const ListedInstruction& i : row) {
        const std::uint32_t word = m.readWord(i.address & ~3u);
        const auto first = static_cast<std::uint16_t>((i.address & 2) != 0 ? word >> 16 : word);
        const auto second = static_cast<std::uint16_t>((i.address & 2) != 0 ? m.readWord(i.address + 2) : word >> 16);
        const Decoded d = decodeThumb(first, second);
        const MemoryShape shape = memoryShape(d);
        std::uint64_t expected = d.cycles * i.count;
        if (d.op == Op::bcond) expected += i.taken;
        if (shape.access && shape.write && d.op != Op::stm && d.op != Op::push) expected -= i.count;
        EXPECT_EQ(i.cycles, expected) << std::hex << "0x" << i.address << " " << nameOf(d.op);
        hot += i.hot ? 1 : 0;
        listed += i.cycles;
    }
    EXPECT_GE(hot, 12u) << "the loop's twelve instructions are marked";
    EXPECT_GT(listed, m.profiler()->total() / 2) << "the row loop is most of the run";
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace emu

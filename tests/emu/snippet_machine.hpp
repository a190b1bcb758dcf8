/*
 * Loads a named test program into a machine, runs it pass by pass and reads back what it left in
 * memory. A test first checks that the programs were built, then constructs a SnippetMachine and
 * calls pass() before it looks at results. When loading fails, the failure is recorded and the
 * machine pointer stays null.
 */
#pragma once
// A machine running one of the hand-written test programs (tests/emu/snippets),
// assembled by the test build when the cross assembler is there.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/cross_build.hpp"
#include "emu/image/firmware_image.hpp"
#include "emu/machine/machine.hpp"

namespace emu::test {

inline std::string snippetPath(const std::string& name) { return std::string(EMU_SNIPPET_DIR) + "/" + name + ".elf"; }

inline bool haveSnippets() { return std::string(EMU_SNIPPET_DIR).size() > 0; }

#define SKIP_WITHOUT_SNIPPETS()                                                                              \
    do {                                                                                                     \
        if (!::emu::test::haveSnippets())                                                                    \
            SKIP_WITHOUT_CROSS_BUILD("arm-none-eabi-gcc was not found when the tests were configured: no test programs"); \
    } while (false)

class SnippetMachine {
public:
    explicit SnippetMachine(const std::string& name, MachineOptions options = {}) {
        LoadResult r = loadFirmware(snippetPath(name), {true});
        if (!r.image) {
            ADD_FAILURE() << r.error;
            return;
        }
        image_ = std::move(*r.image);
        // The callback keeps this object's address, so the object has to stay where it is while
        // the machine can log. It must be set before the options are moved into the machine.
        options.logOut = [this](const std::string& line) { log += line + "\n"; };
        machine = std::make_unique<Machine>(image_, std::move(options));
        EXPECT_EQ(machine->setupError(), "");
    }

    // Runs to the end of the next pass; the reason the run stopped.
    StopReason pass(std::uint64_t limitCycles = 50'000'000) { return machine->run(machine->cycles() + limitCycles); }
    // The offset is in bytes from 0x1000'0000, so result(4) is the second word there.
    std::uint32_t result(std::uint32_t offset) const { return machine->readWord(0x1000'0000u + offset); }
    std::uint32_t symbol(const std::string& name) const {
        auto a = image_.symbols.find(name);
        EXPECT_TRUE(a.has_value()) << name;
        return a.value_or(0);
    }

    std::unique_ptr<Machine> machine;
    std::string log;

private:
    FirmwareImage image_;
};

}  // namespace emu::test

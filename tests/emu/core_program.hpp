#pragma once
// Small programs for the cores built from Thumb halfwords in the test, with
// no cross assembler: a vector table whose handlers the test names, code
// placed at chosen addresses of flash, and a machine to run them on.
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "emu/machine/debug_access.hpp"
#include "emu/machine/machine.hpp"

namespace emu::test {

// The cores this build has: the own one, and Unicorn where it is linked.
inline std::vector<CoreKind> cores() {
    std::vector<CoreKind> k = {CoreKind::own};
    if (coreAvailable(CoreKind::unicorn)) k.push_back(CoreKind::unicorn);
    return k;
}

class CoreProgram {
public:
    static constexpr std::uint32_t stackTop = 0x1000'8000;
    static constexpr std::uint32_t idle = 0x1F0;  // "b ." for every vector not set

    CoreProgram() {
        image_.flash.assign(0x1000, 0);
        word(0, stackTop);
        for (int e = 1; e < 48; ++e) word(4u * static_cast<std::uint32_t>(e), idle | 1u);
        code(idle, {0xE7FE});
    }
    void vector(int exception, std::uint32_t handler) { word(4u * static_cast<std::uint32_t>(exception), handler | 1u); }
    void code(std::uint32_t address, const std::vector<std::uint16_t>& halfwords) {
        for (std::size_t i = 0; i < halfwords.size(); ++i) {
            image_.flash[address + 2 * i] = static_cast<std::uint8_t>(halfwords[i]);
            image_.flash[address + 2 * i + 1] = static_cast<std::uint8_t>(halfwords[i] >> 8);
        }
    }
    void word(std::uint32_t address, std::uint32_t value) { std::memcpy(&image_.flash[address], &value, 4); }

    // A machine on this program, stopped before its first instruction.
    std::unique_ptr<Machine> machine(MachineOptions options) const {
        auto m = std::make_unique<Machine>(image_, std::move(options));
        return m;
    }

private:
    FirmwareImage image_;
};

}  // namespace emu::test

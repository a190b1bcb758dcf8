#pragma once
// Peripheral registers by name, for the debugger's "monitor reg" command.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace emu::debug {

struct NamedRegister {
    const char* name;
    std::uint32_t address;
    const char* what;
};

std::span<const NamedRegister> peripheralRegisters();
// By name, case-insensitive.
std::optional<NamedRegister> findPeripheralRegister(std::string_view name);

}  // namespace emu::debug

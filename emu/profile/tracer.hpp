#pragma once
// A listing of the executed instructions, block by block, for the first N
// instructions of a run: cycle count, address, function, instruction.
#include <cstdint>
#include <cstdio>
#include <string>

#include "emu/image/firmware_image.hpp"

namespace emu {

class Tracer {
public:
    Tracer(const SymbolTable& symbols, std::uint64_t limit, std::FILE* out);
    ~Tracer();
    Tracer(const Tracer&) = delete;
    Tracer& operator=(const Tracer&) = delete;

    bool active() const { return remaining_ > 0; }
    void onBlock(std::uint64_t cycle, std::uint32_t address, const std::uint8_t* code, std::uint32_t size);
    void onEvent(std::uint64_t cycle, const std::string& text);
    bool ok() const { return handle_ != 0; }

private:
    [[maybe_unused]] const SymbolTable& symbols_;  // unused where the build has no disassembler (no_tracer.cpp)
    std::uint64_t remaining_;
    [[maybe_unused]] std::FILE* out_;
    std::size_t handle_ = 0;  // capstone's csh
};

}  // namespace emu

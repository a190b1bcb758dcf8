// This build has no disassembler (the WebAssembly build: capstone is not
// built for it), so no instruction trace: a tracer made here is not ok(),
// and the machine refuses to set up with a trace asked for.
#include "tracer.hpp"

namespace emu {

Tracer::Tracer(const SymbolTable& symbols, std::uint64_t, std::FILE* out) : symbols_(symbols), remaining_(0), out_(out) {}

Tracer::~Tracer() = default;

void Tracer::onBlock(std::uint64_t, std::uint32_t, const std::uint8_t*, std::uint32_t) {}

void Tracer::onEvent(std::uint64_t, const std::string&) {}

}  // namespace emu

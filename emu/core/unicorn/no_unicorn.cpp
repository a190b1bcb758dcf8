// This build has no Unicorn library: the own core only.
#include "emu/core/cpu.hpp"

namespace emu {

bool unicornAvailable() { return false; }

std::unique_ptr<Cpu> makeUnicornCpu(CpuHost&, CoreClock&, const CoreMemory&) { return nullptr; }

}  // namespace emu

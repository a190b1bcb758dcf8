/*
 * Turns a CoreKind into a core and gives registers and kinds their printed names; makeCpu() builds
 * the own core itself and leaves the other kind to makeUnicornCpu().
 */
#include "cpu.hpp"

#include "own/own_cpu.hpp"

namespace emu {

std::unique_ptr<Cpu> makeUnicornCpu(CpuHost& host, CoreClock& clock, const CoreMemory& memory);
bool unicornAvailable();

const char* nameOf(CoreRegister r) {
    static constexpr const char* names[] = {"r0", "r1", "r2",  "r3",  "r4",  "r5",   "r6",  "r7",  "r8",      "r9",
                                            "r10", "r11", "r12", "sp", "lr", "pc", "xpsr", "msp", "psp", "primask",
                                            "control"};
    // Only the count is checked: the names must be kept in the enum's order by hand.
    static_assert(sizeof names / sizeof names[0] == coreRegisterCount);
    const auto i = static_cast<std::size_t>(r);
    // CoreRegister::count, 21, is the first value to give "?".
    return i < coreRegisterCount ? names[i] : "?";
}

const char* nameOf(CoreKind k) { return k == CoreKind::own ? "own" : "unicorn"; }

bool coreAvailable(CoreKind kind) { return kind == CoreKind::own || unicornAvailable(); }

std::unique_ptr<Cpu> makeCpu(CoreKind kind, CpuHost& host, CoreClock& clock, const CoreMemory& memory) {
    if (kind == CoreKind::own) return std::make_unique<OwnCpu>(host, clock, memory);
    return makeUnicornCpu(host, clock, memory);
}

}  // namespace emu

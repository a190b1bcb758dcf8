// What runs from reset to main(): RAM set up (the code that runs from RAM,
// data, zeroed data), the library's start-up (which
// brings the board up and makes the heap), then static constructors, which may
// allocate and so need the heap, then the program.
#include <cstddef>

#include "chip.hpp"
#include "platform/interrupts.hpp"
#include "linker_symbols.hpp"

namespace {

// The program's main(). C++ does not let a program call main itself, so it is
// declared under another name with main's symbol.
extern "C" int programMain() __asm__("main");

void runAll(const InitFunction* from, const InitFunction* to) {
    for (const InitFunction* f = from; f != to; ++f) (*f)();
}

}  // namespace

extern "C" [[noreturn]] void resetHandler() {
    // Paint the free stack, so that the deepest use shows as the lowest word
    // that no longer holds the pattern (read by tools, see chip.hpp).
    std::uint32_t* sp;
    __asm__ volatile("mov %0, sp" : "=r"(sp));
    for (auto* p = reinterpret_cast<std::uint32_t*>(__stack_limit); p < sp - 16; ++p) *p = chip::stackPaint;

    const std::uint32_t* code = __ramfunc_load;
    for (std::uint32_t* p = __ramfunc_start; p != __ramfunc_end; ++p) *p = *code++;
    const std::uint32_t* load = __data_load;
    for (std::uint32_t* p = __data_start; p != __data_end; ++p) *p = *load++;
    for (std::uint32_t* p = __bss_start; p != __bss_end; ++p) *p = 0;

    platform::startup();

    runAll(__preinit_array_start, __preinit_array_end);
    runAll(__init_array_start, __init_array_end);

    programMain();
    // The frame loop never returns; if the program does, stop here.
    board::halt();
}

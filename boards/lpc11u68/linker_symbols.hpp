#pragma once
// Symbols the linker script defines: section bounds and the RAM reservations.
// Only their addresses mean anything.
#include <cstdint>

extern "C" {
// Initialised data: its copy in flash, and where it lives in RAM.
extern const std::uint32_t __data_load[];
extern std::uint32_t __data_start[];
extern std::uint32_t __data_end[];
// Code that runs from RAM: its copy in flash, and where it runs.
extern const std::uint32_t __ramfunc_load[];
extern std::uint32_t __ramfunc_start[];
extern std::uint32_t __ramfunc_end[];
// Zero-initialised data.
extern std::uint32_t __bss_start[];
extern std::uint32_t __bss_end[];
// Static constructors.
using InitFunction = void (*)();
extern const InitFunction __preinit_array_start[];
extern const InitFunction __preinit_array_end[];
extern const InitFunction __init_array_start[];
extern const InitFunction __init_array_end[];
// The allocator's heap.
extern std::uint8_t __heap_start[];
extern std::uint8_t __heap_end[];
// The main stack: it grows down from __stack_top to __stack_limit.
extern std::uint8_t __stack_limit[];
extern std::uint8_t __stack_top[];
}

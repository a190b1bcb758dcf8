// The few C++ run-time hooks the program needs, without the C library's
// start files or its heap: static destructors are never run (main() does not
// return), a call to a pure virtual function is a fault, and nothing is ever
// allocated outside the collector's heap.
#include <cstddef>

#include "platform/board.hpp"
#include "runtime/fault.hpp"

extern "C" {

// Identifies this program to the static-destructor registry.
void* __dso_handle = nullptr;

int __aeabi_atexit(void*, void (*)(void*), void*) { return 0; }

[[noreturn]] void __cxa_pure_virtual() {
    fault::report("Pure virtual call");
    board::halt();
}

}  // extern "C"

// Classes with virtual destructors that are not collector objects (screen
// modes) name the global delete in their vtables. They are never deleted, and
// there is no global new; these keep the C library's malloc out of the image.
void operator delete(void*) noexcept {}
void operator delete(void*, std::size_t) noexcept {}

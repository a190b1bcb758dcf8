/*
 * Sends fault messages over serial a character at a time; a bad array index returns to the caller,
 * the other faults halt.
 */
#include "runtime/fault.hpp"

#include "platform/board.hpp"

namespace fault {

void report(const char* text) {
    for (const char* p = text; *p != '\0'; ++p) board::serialWrite(*p);
    board::serialWrite('\n');
}

void nullPointer() {
    report("Null pointer exception");
    board::halt();
}

void outOfBounds() { report("Array access out of bounds"); }

void outOfMemory() {
    report("Out of memory");
    board::halt();
}

}  // namespace fault

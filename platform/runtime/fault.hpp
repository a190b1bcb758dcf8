#pragma once
// Runtime faults: each is reported as one line on the serial port.

namespace fault {

// Writes text and a newline to the serial port.
void report(const char* text);

// "Null pointer exception"; the program cannot go on, so the board halts.
[[noreturn]] void nullPointer();

// "Array access out of bounds"; the access is skipped (a read yields 0) and
// the program goes on.
void outOfBounds();

// "Out of memory" after a collection still found no room; the board halts.
[[noreturn]] void outOfMemory();

}  // namespace fault

#pragma once
// A program's messages on standard error, all in one form: every line
// begins with "PROGRAM: ". A progress line on the terminal is cleared first,
// so that a message never lands in the middle of it.
#include <string>

namespace sim {

// Prints text (one line or several) on standard error, each line as
// "PROGRAM: LINE".
void say(const char* program, const std::string& text);

}  // namespace sim

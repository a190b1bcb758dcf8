/*
 * Splits a text at its newlines and prints each piece behind the program's name.
 */
#include "message.hpp"

#include <cstdio>

#include "progress_line.hpp"

namespace sim {

void say(const char* program, const std::string& text) {
    clearProgressLine();
    std::size_t at = 0;
    do {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::fprintf(stderr, "%s: %.*s\n", program, static_cast<int>(end - at), text.data() + at);
        // Steps over the newline, so a trailing one adds no extra line.
        at = end + 1;
    } while (at < text.size());
}

}  // namespace sim

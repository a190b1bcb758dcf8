#include "headless.hpp"

#include <unistd.h>

#include <cstdio>

#include "png_writer.hpp"

namespace sim {

int runHeadless(Console& console, const RunOptions& o, const char* program) {
    const bool progress = isatty(fileno(stderr)) != 0 && o.frames >= 100;
    for (std::uint64_t pass = 1; o.frames == 0 || pass <= o.frames; ++pass) {
        if (!console.runPass(o.press.at(pass))) {
            std::fprintf(stderr, "%s: the console halted in pass %llu\n", program, static_cast<unsigned long long>(pass));
            return 1;
        }
        if (!o.dumpDir.empty()) {
            std::string error;
            const auto& panel = console.lcd().panel();
            if (!writePng(dumpPath(o.dumpDir, pass), panel.data(), model::LcdController::width,
                          model::LcdController::height, error)) {
                std::fprintf(stderr, "%s: %s\n", program, error.c_str());
                return 1;
            }
        }
        if (progress && (pass % 10 == 0 || pass == o.frames)) {
            std::fprintf(stderr, "\r%s: pass %llu of %llu", program, static_cast<unsigned long long>(pass),
                         static_cast<unsigned long long>(o.frames));
            if (pass == o.frames) std::fputc('\n', stderr);
        }
    }
    return 0;
}

}  // namespace sim

#include "headless.hpp"

#include <unistd.h>

#include <cstdio>

#include "png_writer.hpp"

namespace sim {

int runHeadless(Console& console, const RunOptions& o, const char* program, const HeadlessSteps& steps) {
    const bool progress = isatty(fileno(stderr)) != 0 && (steps.progress || o.frames >= 100);
    bool shown = false;
    for (std::uint64_t pass = 1; o.frames == 0 || pass <= o.frames; ++pass) {
        const Buttons held = o.press.at(pass);
        const PassResult result = steps.runPass ? steps.runPass(pass, held)
                                                : (console.runPass(held) ? PassResult::ran : PassResult::halted);
        if (result == PassResult::halted) {
            if (shown) std::fputc('\n', stderr);
            const std::string failure = console.failure();
            if (!failure.empty()) std::fprintf(stderr, "%s: %s\n", program, failure.c_str());
            else std::fprintf(stderr, "%s: the console halted in pass %llu\n", program, static_cast<unsigned long long>(pass));
            return 1;
        }
        if (!o.dumpDir.empty()) {
            std::string error;
            if (!writePng(dumpPath(o.dumpDir, pass), console.lcd().panel().data(), model::LcdController::width,
                          model::LcdController::height, error)) {
                if (shown) std::fputc('\n', stderr);
                std::fprintf(stderr, "%s: %s\n", program, error.c_str());
                return 1;
            }
        }
        const bool end = result == PassResult::last || pass == o.frames;
        if (progress && (pass % 10 == 0 || end)) {
            const std::string text = steps.progress ? steps.progress(pass)
                                                    : "pass " + std::to_string(pass) + " of " + std::to_string(o.frames);
            std::fprintf(stderr, "\r%s: %s", program, text.c_str());
            shown = true;
        }
        if (result == PassResult::last) break;
    }
    if (shown) std::fputc('\n', stderr);
    return 0;
}

}  // namespace sim

#include "front_end.hpp"

#include <cstdio>

#include "window.hpp"

namespace sim {

void addFrontEndOptions(CLI::App& app, FrontEndOptions& o) {
    addRunOptions(app, o.run);
    addWindowOptions(app, o.window);
}

std::optional<int> parseFrontEnd(CLI::App& app, int argc, char** argv, FrontEndOptions& o, const char* program) {
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int code = app.exit(e);
        return code == 0 ? 0 : 2;
    }
    std::string error;
    if (!finishRunOptions(o.run, error) || !finishWindowOptions(o.window, error)) {
        std::fprintf(stderr, "%s: %s\n", program, error.c_str());
        return 2;
    }
    return std::nullopt;
}

bool runsHeadless(bool asked, RunOptions& run, const char* program) {
    if (asked) return true;
    std::string why;
    if (displayAvailable(why)) return false;
    if (run.frames == 0) run.frames = fallbackFrames;
    std::fprintf(stderr, "%s: no display (%s); running %llu passes headless\n", program, why.c_str(),
                 static_cast<unsigned long long>(run.frames));
    return true;
}

}  // namespace sim

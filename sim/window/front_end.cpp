#include "front_end.hpp"

#include <cstdio>

#include "command_line.hpp"
#include "window.hpp"

namespace sim {

void addFrontEndOptions(CLI::App& app, FrontEndOptions& o) {
    addRunOptions(app, o.run);
    addWindowOptions(app, o.window);
}

std::optional<int> parseFrontEnd(CLI::App& app, int argc, const char* const* argv, FrontEndOptions& o, const char* program) {
    if (const auto status = parseCommandLine(app, argc, argv)) return status;
    std::string error;
    if (!finishRunOptions(o.run, error) || !finishWindowOptions(o.window, error)) {
        std::fprintf(stderr, "%s: %s\n", program, error.c_str());
        return 2;
    }
    return std::nullopt;
}

std::vector<files::NamedFile> frontEndFiles(const RunOptions& run, const WindowOptions& window) {
    std::vector<files::NamedFile> named;
    if (!run.dumpDir.empty()) named.push_back({"--dump", run.dumpDir, true});
    if (!run.recordPath.empty()) named.push_back({"--record", run.recordPath, true});
    for (const auto& [pass, file] : window.testScreenshots) named.push_back({"--test-screenshot-after", file, true});
    return named;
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

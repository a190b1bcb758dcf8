#include "command_line.hpp"
#include <CLI/CLI.hpp>

#include <cstdio>
#include <filesystem>

#include "standard_streams.hpp"

namespace sim {

std::optional<int> parseCommandLine(CLI::App& app, int argc, const char* const* argv) {
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        if (app.exit(e) != 0) return 2;
        // --help or --version: printed on standard output, which may be full.
        std::string error;
        if (files::streamWritten(stdout, error)) return 0;
        const std::string program = argc > 0 ? std::filesystem::path(argv[0]).filename().string() : app.get_name();
        std::fprintf(stderr, "%s: %s\n", program.c_str(), error.c_str());
        return 1;
    }
    return std::nullopt;
}

}  // namespace sim

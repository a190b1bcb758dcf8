#include "command_line.hpp"
#include <CLI/CLI.hpp>

#include <cstdio>

#include "message.hpp"
#include "files/standard_streams.hpp"

namespace sim {

std::optional<int> parseCommandLine(CLI::App& app, int argc, const char* const* argv, const char* program) {
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() != 0) {
            say(program, std::string(e.what()) + " (see --help)");
            return 2;
        }
        // --help or --version: printed on standard output, which may be full.
        app.exit(e);
        std::string error;
        if (files::streamWritten(stdout, error)) return 0;
        say(program, error);
        return 1;
    }
    return std::nullopt;
}

std::string exitStatusHelp(const std::string& failed, const std::string& bad) {
    return "Exit status: 0 done, 1 " + failed + ", 2 " + bad + ".";
}

}  // namespace sim

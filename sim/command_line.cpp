/*
 * Turns the outcome of parsing into either no value, which lets the program go on, or an exit
 * status to return at once. Messages go through say, so each of their lines carries the program's
 * name.
 */
#include "command_line.hpp"

#include <cstdio>

#include "message.hpp"
#include "files/standard_streams.hpp"

namespace sim {

std::optional<int> parseCommandLine(cmdline::App& app, int argc, const char* const* argv, const char* program) {
    const cmdline::Parsed parsed = app.parse(argc, argv);
    switch (parsed.outcome) {
    case cmdline::Parsed::Outcome::run:
        return std::nullopt;
    case cmdline::Parsed::Outcome::refused:
        say(program, parsed.message + " (see --help)");
        return 2;
    case cmdline::Parsed::Outcome::shown:
        break;
    }
    // --help or --version: printed on standard output, which may be full.
    std::string error;
    // On failure error holds the reason, which is printed on standard error below.
    if (files::streamWritten(stdout, error)) return 0;
    say(program, error);
    return 1;
}

std::string exitStatusHelp(const std::string& failed, const std::string& bad) {
    return "Exit status: 0 done, 1 " + failed + ", 2 " + bad + ".";
}

}  // namespace sim

#pragma once
// Reading a program's command line, the same way in every program of the
// project.
#include <optional>
#include <string>

#include "command_line/app.hpp"

namespace sim {

// Parses argv into app. Nothing: go on. A value: the program's exit status,
// 0 after --help or --version (printed; 1 when standard output could not take
// them), 2 on a usage mistake (the message printed on stderr as
// "PROGRAM: ... (see --help)").
std::optional<int> parseCommandLine(cmdline::App& app, int argc, const char* const* argv, const char* program);

}  // namespace sim

namespace sim {

// The exit-status paragraph of a program's --help, in the same words for
// every program: "Exit status: 0 done, 1 FAILED, 2 BAD."
std::string exitStatusHelp(const std::string& failed, const std::string& bad);

}  // namespace sim

#pragma once
// Reading a program's command line with CLI11, the same way in every
// program of the project.
#include <optional>

#include "cli_fwd.hpp"

namespace sim {

// Parses argv into app. Nothing: go on. A value: the program's exit status,
// 0 after --help or --version (printed; 1 when standard output could not take
// them), 2 on a usage mistake (the message printed on stderr).
std::optional<int> parseCommandLine(CLI::App& app, int argc, const char* const* argv);

}  // namespace sim

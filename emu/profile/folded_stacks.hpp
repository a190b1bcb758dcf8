#pragma once
// Folded stacks: one line per stack, "bottom;caller;function cycles", the
// text that flame-graph tools and speedscope read.
#include <string>
#include <vector>

#include "profiler.hpp"

namespace emu {

// The stacks' lines, sorted; ';' inside a name (none in C++ names) becomes ','.
std::string foldedStacks(const std::vector<Profiler::Stack>& stacks);

}  // namespace emu

/*
 * Turns each stack into a line of frame names joined by ';' with its cycles after a space. Sorting
 * the finished lines makes the text independent of the order in which the stacks arrive.
 */
#include "folded_stacks.hpp"

#include <algorithm>

namespace emu {

std::string foldedStacks(const std::vector<Profiler::Stack>& stacks) {
    std::vector<std::string> lines;
    for (const Profiler::Stack& s : stacks) {
        std::string line;
        for (std::size_t i = 0; i < s.frames.size(); ++i) {
            if (i != 0) line += ';';
            std::string name = s.frames[i];
            std::replace(name.begin(), name.end(), ';', ',');
            line += name;
        }
        line += ' ';
        line += std::to_string(s.cycles);
        lines.push_back(std::move(line));
    }
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const std::string& l : lines) out += l + '\n';
    return out;
}

}  // namespace emu

#pragma once
// The command line of muximg: every option parsed and checked, with nothing
// read or written yet.
#include <string>

#include "load_picture.hpp"

namespace muximg {

struct Arguments {
    std::string pathA, pathB;
    std::string output, cppPath, previewA, previewB;  // empty: not written
    PictureOptions a, b;
    int previewScale = 1;
};

// Parses and checks the arguments. Returns -1 when the program should run,
// otherwise the exit status (0 after --help, 2 for a usage error, with the
// message already printed).
int parseArguments(int argc, const char* const* argv, Arguments& arguments);

}  // namespace muximg

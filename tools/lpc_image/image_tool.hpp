#pragma once
// crossfade-image: writes the boot ROM's valid-code checksum into a linked
// firmware image and makes its flash image (patch), checks an image against
// the boot ROM's rules (check) and shows how it fares (explain), with the
// rules and the loader of the emulator.
#include <string>
#include <vector>

namespace image_tool {

// Runs the tool on its arguments (without the program's name); the exit
// status: 0 done, 1 a file could not be written, 2 bad arguments or a bad
// image (the message names the file and the problem).
int run(const std::vector<std::string>& arguments);

}  // namespace image_tool

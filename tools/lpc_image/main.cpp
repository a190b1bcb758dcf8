/*
 * Hands the arguments to image_tool::run and returns its status, except that 0 becomes 1 when the
 * standard streams check fails.
 */
#include <string>
#include <vector>

#include "image_tool.hpp"
#include "standard_streams.hpp"

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const int status = image_tool::run(arguments);
    if (!files::standardStreamsWritten("crossfade-image")) return status == 0 ? 1 : status;
    return status;
}

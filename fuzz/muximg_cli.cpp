// muximg's command line: any arguments are parsed and checked without a
// crash, and accepted values are in range.
#include <cstdlib>

#include "fuzz_args.hpp"
#include "tools/muximg/muximg_cli.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz::Arguments args(data, size, "muximg");
    muximg::Arguments parsed;
    fuzz::Quiet quiet;
    const int status = muximg::parseArguments(args.argc(), args.argv(), parsed);
    if (status != -1 && status != 0 && status != 2) std::abort();
    if (status == -1 && (parsed.previewScale < 1 || parsed.previewScale > 8 || parsed.pathA.empty() ||
                         parsed.pathB.empty() ||
                         (parsed.output.empty() && parsed.cppPath.empty() && parsed.previewA.empty() &&
                          parsed.previewB.empty())))
        std::abort();
    return 0;
}

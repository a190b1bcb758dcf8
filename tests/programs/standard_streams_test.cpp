// What a program writes to standard output or standard error and could not
// (a full disk) fails the run with status 1 instead of passing as done.
#include "program_files.hpp"
#include "program_run.hpp"

namespace programs::test {
namespace {

class StandardStreams : public ProgramFiles {};

TEST_F(StandardStreams, AFullStreamFailsTheRun) {
    const std::string firmware = serialFirmware();
    struct Case {
        const char* name;
        const std::string& program;
        std::vector<std::string> arguments;
        bool fullStdout;  // otherwise standard error is the full one
        std::string message;  // on standard error, when that is not the full one
        bool needsFirmware;
    };
    const Case cases[] = {
        {"serial output", emulator, {"--headless", "--frames", "1", firmware}, true,
         "crossfade-emu: serial output: standard output: write failed (No space left on device)", true},
        {"profile", emulator, {"--headless", "--frames", "1", "--serial", "/dev/null", "--profile", firmware}, true,
         "crossfade-emu: standard output: write failed", true},
        {"trace", emulator, {"--headless", "--frames", "1", "--trace", "100", firmware}, false, "", true},
        {"crossfade --help", crossfade, {"--help"}, true, "crossfade: standard output: write failed", false},
        {"crossfade --version", crossfade, {"--version"}, true, "crossfade: standard output: write failed", false},
        {"crossfade-emu --help", emulator, {"--help"}, true, "crossfade-emu: standard output: write failed", false},
        {"muximg --help", muximg, {"--help"}, true, "muximg: standard output: write failed", false},
        {"crossfade-image --help", imageTool, {"--help"}, true, "crossfade-image: standard output: write failed", false},
        {"emu_bench --help", emuBench, {"--help"}, true, "emu_bench: standard output: write failed", false},
        {"host_bench --help", hostBench, {"--help"}, true, "host_bench: standard output: write failed", false},
        {"soak --help", soak, {"--help"}, true, "soak: standard output: write failed", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsFirmware && firmware.empty()) {
            if (testutil::inCi()) ADD_FAILURE() << "no firmware test programs (the cross compiler is missing)";
            continue;
        }
        RunSetup setup;
        (c.fullStdout ? setup.stdoutPath : setup.stderrPath) = "/dev/full";
        const ProgramRun r = runProgram(c.program, c.arguments, setup);
        EXPECT_EQ(r.status, 1) << r.err;
        if (!c.message.empty()) {
            EXPECT_TRUE(has(r.err, c.message)) << r.err;
        }
        // The same run with somewhere to write succeeds.
        const ProgramRun fine = runProgram(c.program, c.arguments);
        EXPECT_EQ(fine.status, 0) << fine.err;
        EXPECT_FALSE((c.fullStdout ? fine.out : fine.err).empty());
    }
}

}  // namespace
}  // namespace programs::test

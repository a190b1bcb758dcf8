// Every number option of every program at the largest value it takes and
// one past it: the first is taken as written, the second refused as a usage
// mistake (status 2) with a message naming the option.
#include <cstdint>
#include <limits>

#include "sim/crossfade_cli.hpp"
#include "emu/app/emu_cli.hpp"
#include "tools/muximg/muximg_cli.hpp"
#include "program_files.hpp"
#include "program_run.hpp"

namespace programs::test {
namespace {

using Args = std::vector<std::string>;

// The outcome of one parse inside the test process. The parser's return value replaces the initial
// status, and the value stays empty when the option has no line that reads it back or its field
// was left unset.
struct Parsed {
    int status = -1;  // -1: the program would run
    std::string err;
    std::string value;  // the option's value as the program holds it
};

// Lays the arguments out as main() gets them, program name first, so two arguments give three
// entries. The pointers borrow from program and args: both must outlive the result, and args must
// not change meanwhile. No null entry ends the list; callers pass its size as argc.
std::vector<const char*> argvOf(const char* program, const Args& args) {
    std::vector<const char*> argv = {program};
    for (const std::string& a : args) argv.push_back(a.c_str());
    return argv;
}

// Calls the parser directly, then reads back the one field that belongs to option, as decimal text
// so that fields of different types fit one column of expected values. An option without a line
// here, such as --test-window-size, yields an empty value.
Parsed parseCrossfade(const Args& args, const std::string& option) {
    sim::CrossfadeArguments a;
    const std::vector<const char*> argv = argvOf("crossfade", args);
    Parsed p;
    // Google Test allows one stderr capture at a time, so it opens just before the parser and
    // closes just after, leaving the next parse free to start its own.
    testing::internal::CaptureStderr();
    p.status = sim::parseCrossfadeArguments(static_cast<int>(argv.size()), argv.data(), a);
    p.err = testing::internal::GetCapturedStderr();
    if (option == "--frames") p.value = std::to_string(a.run.frames);
    // An unset option becomes empty text. A taken row expects a non-empty value, so a parser that
    // succeeded without storing the number would still fail the comparison.
    if (option == "--fps") p.value = a.fps ? std::to_string(*a.fps) : "";
    if (option == "--start-frame") p.value = a.startFrame ? std::to_string(*a.startFrame) : "";
    // Only the step length is compared: "step:1000000" reads back as "1000000".
    if (option == "--clock") p.value = a.clock ? std::to_string(a.clock->stepMs) : "";
    if (option == "--heap") p.value = std::to_string(a.heap);
    if (option == "--scale") p.value = std::to_string(a.window.scale);
    // Reads the number of the first request only; the emptiness test keeps a refused command line
    // from indexing an empty list.
    if (option == "--test-screenshot-after")
        p.value = a.window.testScreenshots.empty() ? "" : std::to_string(a.window.testScreenshots[0].first);
    return p;
}

Parsed parseEmulator(const Args& args, const std::string& option) {
    emu::EmuArguments a;
    // The image goes behind the options, so the row with a bare --gdb also shows that fw.elf is
    // not taken for the port.
    Args withImage = args;
    withImage.push_back("fw.elf");  // the image is read after the command line
    const std::vector<const char*> argv = argvOf("crossfade-emu", withImage);
    Parsed p;
    testing::internal::CaptureStderr();
    p.status = emu::parseArguments(static_cast<int>(argv.size()), argv.data(), a);
    p.err = testing::internal::GetCapturedStderr();
    if (option == "--frames") p.value = std::to_string(a.run.frames);
    if (option == "--ms") p.value = std::to_string(a.ms);
    if (option == "--flash-penalty") p.value = std::to_string(a.flashPenalty);
    // std::to_string prints a floating value with six decimals, which is why the table expects
    // "1000.000000" and "0.010000".
    if (option == "--speed") p.value = std::to_string(a.speed);
    if (option == "--trace") p.value = std::to_string(a.trace);
    if (option == "--pass-limit") p.value = std::to_string(a.passLimit);
    if (option == "--wall-limit") p.value = std::to_string(a.wallLimit);
    // Port 0 is an accepted value, so the debugger flag, not the number, tells whether the option
    // took effect.
    if (option == "--gdb") p.value = a.debugger ? std::to_string(a.gdbPort) : "";
    if (option == "--save-pass") p.value = std::to_string(a.savePass);
    if (option == "--save-cycle") p.value = std::to_string(a.saveCycle);
    if (option == "--scale") p.value = std::to_string(a.window.scale);
    return p;
}

Parsed parseMuximg(const Args& args, const std::string& option) {
    muximg::Arguments a;
    // Two pictures and an output make the command line complete, so that a refusal points to the
    // option under test, which is added behind them.
    Args full = {"a.png", "b.png", "-o", testing::TempDir() + "image.bin"};
    full.insert(full.end(), args.begin(), args.end());
    const std::vector<const char*> argv = argvOf("muximg", full);
    Parsed p;
    testing::internal::CaptureStderr();
    p.status = muximg::parseArguments(static_cast<int>(argv.size()), argv.data(), a);
    p.err = testing::internal::GetCapturedStderr();
    if (option == "--preview-scale") p.value = std::to_string(a.previewScale);
    return p;
}

// One row of the table. The option picks the field to read back and is also the text a refusal
// must contain, so it has to be spelled as on the command line.
struct Case {
    Parsed (*parse)(const Args&, const std::string&);
    std::string option;
    Args arguments;
    std::string value;  // what the program holds; empty: refused
};

// The rows also cover lower ends, such as 256 and 255 for --heap, and malformed text for --gdb. A
// new option needs a read-back line in its parse function as well as rows here, or its taken row
// is compared with an empty value.
TEST(NumberOptions, TheLargestValueIsTakenAndOnePastItRefused) {
    const std::string snapshot = testing::TempDir() + "state.snap";
    const std::string u64max = std::to_string(std::numeric_limits<std::uint64_t>::max());
    // Two to the 64th, one more than u64max, written as text because no 64-bit integer holds it. A
    // parser that wrapped around would read it as 0.
    const std::string u64past = "18446744073709551616";
    const Case cases[] = {
        {parseCrossfade, "--frames", {"--frames", "1000000000000"}, "1000000000000"},
        {parseCrossfade, "--frames", {"--frames", "1000000000001"}, ""},
        {parseCrossfade, "--fps", {"--fps", "1000"}, "1000"},
        {parseCrossfade, "--fps", {"--fps", "1001"}, ""},
        {parseCrossfade, "--start-frame", {"--start-frame", "2147483647"}, "2147483647"},
        {parseCrossfade, "--start-frame", {"--start-frame", "2147483648"}, ""},
        {parseCrossfade, "--start-frame", {"--start-frame", "-2147483648"}, "-2147483648"},
        {parseCrossfade, "--start-frame", {"--start-frame", "-2147483649"}, ""},
        {parseCrossfade, "--clock", {"--clock", "step:1000000"}, "1000000"},
        {parseCrossfade, "--clock", {"--clock", "step:1000001"}, ""},
        {parseCrossfade, "--heap", {"--heap", "67108864"}, "67108864"},
        {parseCrossfade, "--heap", {"--heap", "67108865"}, ""},
        {parseCrossfade, "--heap", {"--heap", "256"}, "256"},
        {parseCrossfade, "--heap", {"--heap", "255"}, ""},
        {parseCrossfade, "--scale", {"--scale", "16"}, "16"},
        {parseCrossfade, "--scale", {"--scale", "17"}, ""},
        {parseCrossfade, "--test-screenshot-after", {"--test-screenshot-after", "1000000000000", "x.png"}, "1000000000000"},
        {parseCrossfade, "--test-screenshot-after", {"--test-screenshot-after", "1000000000001", "x.png"}, ""},
        {parseCrossfade, "--test-screenshot-after", {"--test-screenshot-after", u64past, "x.png"}, ""},
        {parseCrossfade, "--test-screenshot-after", {"--test-screenshot-after", "-1", "x.png"}, ""},
        {parseCrossfade, "--test-window-size", {"--test-window-size", "8192x8192"}, ""},
        {parseEmulator, "--frames", {"--frames", "1000000000000"}, "1000000000000"},
        {parseEmulator, "--frames", {"--frames", "1000000000001"}, ""},
        {parseEmulator, "--scale", {"--scale", "16"}, "16"},
        {parseEmulator, "--scale", {"--scale", "17"}, ""},
        {parseEmulator, "--ms", {"--ms", "1000000000"}, "1000000000"},
        {parseEmulator, "--ms", {"--ms", "1000000001"}, ""},
        {parseEmulator, "--flash-penalty", {"--flash-penalty", "16"}, "16"},
        {parseEmulator, "--flash-penalty", {"--flash-penalty", "17"}, ""},
        {parseEmulator, "--speed", {"--speed", "1000"}, "1000.000000"},
        {parseEmulator, "--speed", {"--speed", "1000.001"}, ""},
        {parseEmulator, "--speed", {"--speed", "0.01"}, "0.010000"},
        {parseEmulator, "--speed", {"--speed", "0.0099"}, ""},
        {parseEmulator, "--trace", {"--trace", "1000000000"}, "1000000000"},
        {parseEmulator, "--trace", {"--trace", "1000000001"}, ""},
        {parseEmulator, "--pass-limit", {"--pass-limit", "1000000"}, "1000000"},
        {parseEmulator, "--pass-limit", {"--pass-limit", "1000001"}, ""},
        {parseEmulator, "--wall-limit", {"--wall-limit", "1000000"}, "1000000"},
        {parseEmulator, "--wall-limit", {"--wall-limit", "1000001"}, ""},
        {parseEmulator, "--gdb", {"--gdb", "65535"}, "65535"},
        {parseEmulator, "--gdb", {"--gdb", "65536"}, ""},
        {parseEmulator, "--gdb", {"--gdb", "0"}, "0"},
        {parseEmulator, "--gdb", {"--gdb"}, "3333"},  // no value: the default port
        {parseEmulator, "--gdb", {"--gdb", ""}, ""},
        {parseEmulator, "--gdb", {"--gdb="}, ""},
        {parseEmulator, "--gdb", {"--gdb", "-1"}, ""},
        {parseEmulator, "--gdb", {"--gdb", "+80"}, ""},
        {parseEmulator, "--gdb", {"--gdb", "80x"}, ""},
        {parseEmulator, "--save-pass", {"--save-state", snapshot, "--save-pass", "1000000000000"}, "1000000000000"},
        {parseEmulator, "--save-pass", {"--save-state", snapshot, "--save-pass", "1000000000001"}, ""},
        {parseEmulator, "--save-cycle", {"--save-state", snapshot, "--save-cycle", u64max}, u64max},
        {parseEmulator, "--save-cycle", {"--save-state", snapshot, "--save-cycle", u64past}, ""},
        {parseMuximg, "--preview-scale", {"--preview-scale", "8"}, "8"},
        {parseMuximg, "--preview-scale", {"--preview-scale", "9"}, ""},
    };
    for (const Case& c : cases) {
        std::string line;
        // An empty argument is shown as '', so that the row with an empty port can be told from
        // the bare --gdb in a failure report.
        for (const std::string& a : c.arguments) line += (line.empty() ? "" : " ") + (a.empty() ? "''" : a);
        SCOPED_TRACE(line);
        const Parsed p = c.parse(c.arguments, c.option);
        // The empty value in this row means that nothing can be read back, not that the size is
        // refused. The row has to leave the loop body before the general check, which would expect
        // status 2 for it.
        if (c.option == "--test-window-size") {
            // Sizes are checked, not kept: the largest is taken, one past refused.
            EXPECT_EQ(p.status, -1) << p.err;
            Args past = c.arguments;
            // Only the width goes past the limit; the height stays at its largest, so the width
            // alone must cause the refusal.
            past[1] = "8193x8192";
            const Parsed refused = c.parse(past, c.option);
            EXPECT_EQ(refused.status, 2);
            EXPECT_TRUE(has(refused.err, "--test-window-size")) << refused.err;
            continue;
        }
        if (!c.value.empty()) {
            EXPECT_EQ(p.status, -1) << p.err;
            // Comparing the text catches a number that was accepted but narrowed: 1000000000000
            // cut to 32 bits would read 3567587328.
            EXPECT_EQ(p.value, c.value);
        } else {
            // The field is not compared here, as the test asks nothing of it after a refusal. The
            // status alone would not show which option was refused, hence the look at the message.
            EXPECT_EQ(p.status, 2);
            EXPECT_TRUE(has(p.err, c.option)) << p.err;
        }
    }
}

// The benchmarks: the values are checked as the command line is read,
// before --help is acted on, so a taken value shows the help (status 0)
// without starting a measurement.
TEST(NumberOptions, TheBenchmarksTakeTheirLargestValuesAndRefuseOnePast) {
    const std::string u64max = std::to_string(std::numeric_limits<std::uint64_t>::max());
    // These programs run as separate processes, so no stored value can be compared and a flag says
    // which outcome is expected. The option is named apart from the arguments because the soak
    // rows begin with a word such as "desktop".
    struct BenchCase {
        const std::string& program;
        Args arguments;
        std::string option;
        bool taken;
    };
    const BenchCase cases[] = {
        {emuBench, {"--frames", "100000"}, "--frames", true},
        {emuBench, {"--frames", "100001"}, "--frames", false},
        {emuBench, {"--runs", "100"}, "--runs", true},
        {emuBench, {"--runs", "101"}, "--runs", false},
        {hostBench, {"--frames", "1000000"}, "--frames", true},
        {hostBench, {"--frames", "1000001"}, "--frames", false},
        {hostBench, {"--runs", "100"}, "--runs", true},
        {hostBench, {"--runs", "101"}, "--runs", false},
        {soak, {"desktop", "--frames", "2147483648"}, "--frames", true},
        {soak, {"desktop", "--frames", "2147483649"}, "--frames", false},
        {soak, {"desktop", "--checkpoints", "1000"}, "--checkpoints", true},
        {soak, {"desktop", "--checkpoints", "1001"}, "--checkpoints", false},
        {soak, {"desktop", "--memory-bound", u64max}, "--memory-bound", true},
        {soak, {"desktop", "--memory-bound", "18446744073709551616"}, "--memory-bound", false},
        {soak, {"desktop", "--memory-bound", "-1"}, "--memory-bound", false},
        {soak, {"emulator", "--frames", "2147483648"}, "--frames", true},
        {soak, {"emulator", "--frames", "2147483649"}, "--frames", false},
        {soak, {"torture", "--frames", "2147483648"}, "--frames", true},
        {soak, {"torture", "--frames", "2147483649"}, "--frames", false},
        {soak, {"torture", "--heap", "67108864"}, "--heap", true},
        {soak, {"torture", "--heap", "67108865"}, "--heap", false},
        {soak, {"smallest-heap", "--frames", "2147483648"}, "--frames", true},
        {soak, {"smallest-heap", "--frames", "2147483649"}, "--frames", false},
    };
    for (const BenchCase& c : cases) {
        Args args = c.arguments;
        args.push_back("--help");
        // Keeps what follows the last slash: "/b/soak" gives "soak". Without a slash, npos plus 1
        // wraps to 0 and the whole text stays.
        std::string line = c.program.substr(c.program.rfind('/') + 1);
        for (const std::string& a : args) line += " " + a;
        SCOPED_TRACE(line);
        const ProgramRun r = runProgram(c.program, args);
        // A program that could not be executed ends with status 127, which fails both branches, so
        // a missing benchmark cannot pass for a refusal.
        if (c.taken) {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_TRUE(has(r.out, c.option)) << "the help is shown";
        } else {
            EXPECT_EQ(r.status, 2);
            EXPECT_TRUE(has(r.err, c.option)) << r.err;
        }
    }
}

}  // namespace
}  // namespace programs::test

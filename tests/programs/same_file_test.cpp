// An output that is an input or another output is refused before anything
// is written, however the two names are spelled; devices written in place
// may be named twice.
#include <filesystem>

#include "program_files.hpp"
#include "program_run.hpp"
#include "files/same_file.hpp"

namespace programs::test {
namespace {

namespace fs = std::filesystem;

class SameFile : public ProgramFiles {};

// Builds one small folder of links and odd spellings, then passes each pair of names to
// checkDistinct three ways: output first, in the opposite order, and with both marked as inputs.
// In the first two calls at least one name is an output, so the verdict depends only on whether
// the names meet in one file.
TEST_F(SameFile, NamesOfOneFileAreFoundThroughLinksAndSpellings) {
    const std::string dir = freshDir("names");
    writeFile(dir + "/file", "bytes");
    fs::create_directory(dir + "/sub");
    // A relative link target is resolved from the folder that holds the link, so dir/link leads to
    // dir/file whatever the working directory is.
    fs::create_symlink("file", dir + "/link");
    // create_symlink does not need its target to exist. Nothing in this test creates not-yet, so
    // the link has to be followed by name alone.
    fs::create_symlink("not-yet", dir + "/dangling");
    // The folder contains a link to itself: dir/alias/sub/../new goes through alias back to dir,
    // into sub and out again, and ends at dir/new.
    fs::create_symlink(dir, dir + "/alias");
    struct Case {
        std::string first, second;
        bool secondIsOutput;
        // Whether the pair must be refused, which is not quite whether it is one file: /dev/null
        // twice is one file, yet the value is false.
        bool same;
    };
    const Case cases[] = {
        {dir + "/file", dir + "/file", false, true},
        {dir + "/file", dir + "/sub/../file", false, true},
        {dir + "/file", dir + "/./file", true, true},
        {dir + "/file", dir + "/link", false, true},
        {dir + "/file", dir + "/alias/file", true, true},
        {dir + "/new", dir + "/alias/sub/../new", true, true},   // neither exists yet
        {dir + "/not-yet", dir + "/dangling", true, true},       // a link to a name yet to be made
        {dir + "/new", dir + "/new2", true, false},
        {dir + "/file", dir + "/new", false, false},
        {"/dev/null", "/dev/null", true, false},                 // a device: allowed twice
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first + " and " + c.second);
        std::string error;
        const bool distinct = files::checkDistinct({{"--out", c.first, true}, {"--other", c.second, c.secondIsOutput}}, error);
        EXPECT_EQ(distinct, !c.same) << error;
        // The message repeats both names as they were given, not as resolved. For the link case it
        // reads "--out: dir/file: the same file as --other (dir/link)".
        if (c.same) {
            EXPECT_EQ(error, "--out: " + c.first + ": the same file as --other (" + c.second + ")");
        }
        // Order does not matter when both are outputs; two inputs may be one file.
        EXPECT_EQ(files::checkDistinct({{"--other", c.second, c.secondIsOutput}, {"--out", c.first, true}}, error), !c.same);
        EXPECT_TRUE(files::checkDistinct({{"a", c.first, false}, {"b", c.second, false}}, error));
    }
}

// Runs the real programs on files in one folder. A refused run must exit with 2, name the clash on
// standard error, and leave the folder's names and the contents of the firmware and snapshot as
// they were.
TEST_F(SameFile, EveryProgramRefusesAnOutputThatIsAnInputOrAnotherOutput) {
    const std::string dir = freshDir("programs");
    const std::string firmware = serialFirmware();
    if (firmware.empty()) SKIP_WITHOUT_CROSS_BUILD("no firmware test programs (the cross compiler is missing)");
    // The cases name these inputs as outputs, so a program that failed to refuse would overwrite
    // them. Copies keep such damage inside the test's folder and leave the original firmware to
    // compare with.
    fs::copy_file(firmware, dir + "/fw.elf");
    fs::copy_file(pictureA, dir + "/a.png");
    // One comment line, then 16 colours of one hex digit repeated six times: i = 0 gives 000000, i
    // = 10 gives AAAAAA and i = 15 gives FFFFFF.
    writeFile(dir + "/palette.txt", "# sixteen greys\n" + [] {
        std::string lines;
        for (int i = 0; i < 16; ++i) lines += std::string(6, "0123456789ABCDEF"[i]) + "\n";
        return lines;
    }());
    // Plain text is enough: the case that loads this file expects the same-file refusal, and the
    // text is compared again after each run.
    writeFile(dir + "/state.snap", "a snapshot");
    fs::create_symlink(dir, dir + "/alias");
    fs::create_directory(dir + "/sub");
    // target.txt is not created here, so the case writing through link.txt and to target.txt
    // checks two outputs that meet in a file yet to be made.
    fs::create_symlink("target.txt", dir + "/link.txt");
    const std::string fw = dir + "/fw.elf", a = dir + "/a.png";
    using Args = std::vector<std::string>;
    const Args emu = {"--headless", "--frames", "1"};
    // Takes head by value, so each case extends its own copy and the shared emu arguments stay as
    // they are.
    const auto with = [](Args head, const Args& tail) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    struct Case {
        const char* name;
        const std::string& program;
        Args arguments;
        // Text that must appear somewhere in standard error, so a case may give only the part that
        // matters to it. The allowed cases leave it empty and it is not looked at.
        std::string message;
    };
    const Case cases[] = {
        {"serial output over the firmware", emulator, with(emu, {"--serial", fw, fw}),
         "crossfade-emu: --serial: " + fw + ": the same file as the firmware image (" + fw + ")"},
        {"snapshot over the firmware, spelled otherwise", emulator,
         with(emu, {"--save-state", dir + "/alias/fw.elf", "--save-pass", "1", fw}),
         "--save-state: " + dir + "/alias/fw.elf: the same file as the firmware image"},
        {"snapshot over the one loaded", emulator,
         with(emu, {"--load-state", dir + "/state.snap", "--save-state", dir + "/./state.snap", "--save-pass", "1", fw}),
         "--save-state: " + dir + "/./state.snap: the same file as --load-state"},
        {"recording and serial output", emulator, with(emu, {"--record", dir + "/y.gif", "--serial", dir + "/y.gif", fw}),
         "--record: " + dir + "/y.gif: the same file as --serial (" + dir + "/y.gif)"},
        {"serial output through a link to the snapshot", emulator,
         with(emu, {"--serial", dir + "/link.txt", "--save-state", dir + "/target.txt", "--save-pass", "1", fw}),
         "the same file as --save-state"},
        {"dump folder and recording", emulator, with(emu, {"--dump", dir + "/d.gif", "--record", dir + "/d.gif", fw}),
         "--dump: " + dir + "/d.gif: the same file as --record"},
        {"crossfade: dump folder and recording", crossfade,
         {"--headless", "--frames", "1", "--dump", dir + "/d.gif", "--record", dir + "/sub/../d.gif"},
         "crossfade: --dump: " + dir + "/d.gif: the same file as --record"},
        {"crossfade: recording and a test screenshot", crossfade,
         {"--headless", "--frames", "1", "--record", dir + "/r.gif", "--test-screenshot-after", "1", dir + "/r.gif"},
         "crossfade: --record: " + dir + "/r.gif: the same file as --test-screenshot-after"},
        {"muximg: image over picture A", muximg, {a, pictureB, "-o", a}, "muximg: -o: " + a + ": the same file as A.png"},
        {"muximg: image over picture B", muximg, {pictureB, a, "--cpp", dir + "/alias/a.png"}, "the same file as B.png"},
        {"muximg: image over a palette", muximg, {a, pictureB, "--palette-a", dir + "/palette.txt", "-o", dir + "/palette.txt"},
         "-o: " + dir + "/palette.txt: the same file as --palette-a"},
        {"muximg: two outputs", muximg, {a, pictureB, "-o", dir + "/out", "--cpp", dir + "/out"},
         "-o: " + dir + "/out: the same file as --cpp"},
        {"muximg: two previews", muximg, {a, pictureB, "--preview-a", dir + "/p.png", "--preview-b", dir + "/alias/p.png"},
         "--preview-a: " + dir + "/p.png: the same file as --preview-b"},
    };
    // Taken once, after all the setup. The cases share the folder, and comparing each run with
    // this set also shows that the next one starts from the same names.
    const std::set<std::string> before = namesIn(dir);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramRun r = runProgram(c.program, c.arguments);
        // Status 2 sets a refusal apart from a failed write, for which the programs exit with 1.
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_TRUE(has(r.err, c.message)) << r.err;
        EXPECT_EQ(namesIn(dir), before) << "nothing is written";
        // Equal names would not reveal an overwritten file, so contents are compared too.
        // EXPECT_TRUE around == keeps a mismatch from printing two whole firmware images.
        EXPECT_TRUE(readFile(fw) == readFile(firmware)) << "the firmware is intact";
        EXPECT_EQ(readFile(dir + "/state.snap"), "a snapshot");
    }

    // Devices written in place may be named twice; one input may be given twice.
    const Case allowed[] = {
        {"serial output and snapshot to the null device", emulator,
         with(emu, {"--serial", "/dev/null", "--save-state", "/dev/null", "--save-pass", "1", fw}), ""},
        {"muximg: both outputs to the null device", muximg, {a, pictureB, "-o", "/dev/null", "--cpp", "/dev/null"}, ""},
        {"muximg: one picture as A and B", muximg, {a, a, "-o", "/dev/null"}, ""},
    };
    // Only the exit status is checked: a wrongly refused pair would end with 2.
    for (const Case& c : allowed) {
        SCOPED_TRACE(c.name);
        const ProgramRun r = runProgram(c.program, c.arguments);
        EXPECT_EQ(r.status, 0) << r.err;
    }
}

}  // namespace
}  // namespace programs::test

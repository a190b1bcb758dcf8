/*
 * Declares the options shared by the front-ends, checks their values and names the dump files. The
 * work comes in stages: the parser fills RunOptions, finishRunOptions() derives the press script
 * and tests the paths without creating anything, and makeRunOutputs() creates the dump directory.
 * Keeping creation last means a mistake in a later option leaves no directory behind.
 */
#include "run_options.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "option_checks.hpp"
#include "files/output_file.hpp"
#include "scale_up.hpp"

namespace sim {

void addRunOptions(cmdline::App& app, RunOptions& o) {
    app.flag("--headless", o.headless, "Run without a window");
    app.option("--frames", o.frames, "Stop after N passes of the frame loop (0: no limit)")
        .check(wholeNumber(0, maxFrames));
    // A folder: labelled DIR, with the file-name check's own label left out.
    app.option("--dump", o.dumpDir, "Write the panel after every pass as DIR/frame-NNNNNN.png")
        .typeName("DIR")
        .check(fileName().described(""));
    app.option("--press", o.pressText,
                   "Buttons by pass number, e.g. A@10,B@20-25,Reset@30 (A, B, Reset, Flash; passes from 1)");
    app.option("--record", o.recordPath,
               "Record the panel of every pass as an animated GIF (without a window: needs --frames)")
        .check(fileName());
    app.option("--shot-scale", o.shotScale,
               "Screenshots and GIF recordings at N times the panel's size, each pixel an N x N square")
        .check(cmdline::range(1, maxShotScale))
        .showDefault();
}

namespace {

// Setting bit 0x20 lowers ASCII capitals, so "a.GIF" passes. A file named just ".gif" does not,
// because filesystem treats a leading dot as part of the stem.
bool endsWithGif(const std::string& path) {
    const std::string ext = std::filesystem::path(path).extension().string();
    return ext.size() == 4 && ext[0] == '.' && (ext[1] | 0x20) == 'g' && (ext[2] | 0x20) == 'i' && (ext[3] | 0x20) == 'f';
}

}  // namespace

// Walks up from dir until something exists. With nothing made yet, "out/run1" tests "out/run1",
// then "out", then ".", and the answer rests on the permissions of the first one found.
bool directoryUsable(const std::string& dir, std::string& why) {
    std::filesystem::path p(dir);
    for (;;) {
        struct stat st {};
        if (stat(p.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) {
                why = "'" + p.string() + "' is not a directory";
                return false;
            }
            // Creating an entry in a directory takes both write and search permission.
            if (access(p.c_str(), W_OK | X_OK) != 0) {
                why = "cannot write in '" + p.string() + "' (" + std::strerror(errno) + ")";
                return false;
            }
            return true;
        }
        // Only a missing path is worth a step up. Others, such as a path that runs through a plain
        // file, end the search with the system's reason.
        if (errno != ENOENT) {
            why = std::strerror(errno);
            return false;
        }
        const std::filesystem::path parent = p.parent_path();
        // A relative path runs out of parents at its first component; what is left to test is the
        // current directory.
        if (parent.empty() || parent == p) p = ".";
        else p = parent;
    }
}

bool finishRunOptions(RunOptions& o, std::string& error) {
    auto script = PressScript::parse(o.pressText, error);
    if (!script) {
        error = "--press: " + error;
        return false;
    }
    // Until this line o.press is empty whatever --press said, so it must not be used before this
    // function succeeds.
    o.press = *script;
    std::string why;
    if (!o.dumpDir.empty() && !directoryUsable(o.dumpDir, why)) {
        error = "--dump: cannot make directory '" + o.dumpDir + "' (" + why + ")";
        return false;
    }
    if (!o.recordPath.empty()) {
        if (!endsWithGif(o.recordPath)) {
            error = "--record: '" + o.recordPath + "' is not a .gif file name";
            return false;
        }
        if (!files::checkOutput(o.recordPath, error)) {
            error = "--record: " + error;
            return false;
        }
    }
    return true;
}

bool makeRunOutputs(const RunOptions& o, std::string& error) {
    if (o.dumpDir.empty()) return true;
    std::error_code ec;
    std::filesystem::create_directories(o.dumpDir, ec);
    // The result of create_directories is no guide, as it is false for a directory that already
    // existed; the error code and a second look decide.
    if (ec || !std::filesystem::is_directory(o.dumpDir, ec)) {
        error = "--dump: cannot make directory '" + o.dumpDir + "'" + (ec ? " (" + ec.message() + ")" : "");
        return false;
    }
    return true;
}

std::string pressHelp() {
    return "Buttons in --press: A restarts the animation, B selects scene 0, Reset opens the pause menu "
           "(B moves, A chooses), Flash restarts the console.";
}

std::string dumpPath(const std::string& dir, std::uint64_t pass) {
    char name[32];
    // Pass 42 gives frame-000042.png. Six digits is a minimum: later passes get longer names, and
    // even 20 digits fit the buffer.
    std::snprintf(name, sizeof name, "frame-%06llu.png", static_cast<unsigned long long>(pass));
    return (std::filesystem::path(dir) / name).string();
}

}  // namespace sim

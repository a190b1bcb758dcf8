#include "run_options.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>

#include <CLI/CLI.hpp>

namespace sim {

void addRunOptions(CLI::App& app, RunOptions& o) {
    app.add_flag("--headless", o.headless, "Run without a window");
    app.add_option("--frames", o.frames, "Stop after N passes of the frame loop (0: no limit)");
    app.add_option("--dump", o.dumpDir, "Write the panel after every pass as DIR/frame-NNNNNN.png");
    app.add_option("--press", o.pressText,
                   "Buttons by pass number, e.g. A@10,B@20-25,Reset@30 (A, B, Reset, Flash; passes from 1)");
    app.add_option("--record", o.recordPath,
                   "Record the panel of every pass as an animated GIF (without a window: needs --frames)");
}

namespace {

bool writableFile(const std::string& path) {
    const std::string probe = path + ".part";
    bool ok = false;
    {
        std::ofstream f(probe);
        ok = f && (f << "x") && f.flush();
    }
    std::remove(probe.c_str());
    return ok;
}

bool endsWithGif(const std::string& path) {
    const std::string ext = std::filesystem::path(path).extension().string();
    return ext.size() == 4 && ext[0] == '.' && (ext[1] | 0x20) == 'g' && (ext[2] | 0x20) == 'i' && (ext[3] | 0x20) == 'f';
}

}  // namespace

bool finishRunOptions(RunOptions& o, std::string& error) {
    auto script = PressScript::parse(o.pressText, error);
    if (!script) {
        error = "--press: " + error;
        return false;
    }
    o.press = *script;
    if (!o.dumpDir.empty()) {
        namespace fs = std::filesystem;
        std::error_code ec;
        fs::create_directories(o.dumpDir, ec);
        if (!fs::is_directory(o.dumpDir)) {
            error = "--dump: cannot make directory '" + o.dumpDir + "'";
            return false;
        }
        const std::string probe = (fs::path(o.dumpDir) / ".write-test").string();
        {
            std::ofstream f(probe);
            if (!f || !(f << "x") || !f.flush()) {
                error = "--dump: directory '" + o.dumpDir + "' is not writable";
                return false;
            }
        }
        std::remove(probe.c_str());
    }
    if (!o.recordPath.empty()) {
        if (!endsWithGif(o.recordPath)) {
            error = "--record: '" + o.recordPath + "' is not a .gif file name";
            return false;
        }
        if (std::filesystem::is_directory(o.recordPath) || !writableFile(o.recordPath)) {
            error = "--record: cannot write '" + o.recordPath + "'";
            return false;
        }
    }
    return true;
}

std::string pressHelp() {
    return "Buttons in --press: A restarts the animation, B selects scene 0, Reset opens the pause menu "
           "(B moves, A chooses), Flash restarts the console.";
}

std::string dumpPath(const std::string& dir, std::uint64_t pass) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%06llu.png", static_cast<unsigned long long>(pass));
    return (std::filesystem::path(dir) / name).string();
}

}  // namespace sim

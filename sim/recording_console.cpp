#include "recording_console.hpp"

#include <cstdio>

#include "headless.hpp"

namespace sim {

RecordingConsole::RecordingConsole(Console& console, std::unique_ptr<GifRecorder> recorder)
    : console_(console), recorder_(std::move(recorder)) {}

bool RecordingConsole::runPass(const Buttons& buttons) {
    if (!console_.runPass(buttons)) return false;
    if (error_.empty()) recorder_->add(console_.lcd().panel().data(), console_.timeMs(), error_);
    return true;
}

bool RecordingConsole::finish(std::string& error) {
    if (!error_.empty()) {
        error = error_;
        return false;
    }
    return recorder_->finish(error);
}

int runHeadlessRecorded(Console& console, const RunOptions& o, const char* program) {
    if (o.recordPath.empty()) return runHeadless(console, o, program);
    if (o.frames == 0) {
        std::fprintf(stderr, "%s: --record without a window needs --frames N\n", program);
        return 2;
    }
    std::string error;
    auto recorder = GifRecorder::start(o.recordPath, model::LcdController::width, model::LcdController::height, error);
    if (!recorder) {
        std::fprintf(stderr, "%s: %s\n", program, error.c_str());
        return 1;
    }
    RecordingConsole recording(console, std::move(recorder));
    const int status = runHeadless(recording, o, program);
    if (!recording.finish(error)) {
        std::fprintf(stderr, "%s: %s\n", program, error.c_str());
        return 1;
    }
    std::fprintf(stderr, "%s: wrote %s (%llu frames, %.2f s)\n", program, o.recordPath.c_str(),
                 static_cast<unsigned long long>(recording.recorder().frames()),
                 static_cast<double>(recording.recorder().elapsedMs()) / 1000.0);
    return status;
}

}  // namespace sim

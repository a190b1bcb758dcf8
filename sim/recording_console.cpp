/*
 * Wraps a console so that each completed pass also becomes a GIF frame, and runs the headless loop
 * on that wrapper. A recording failure does not stop the run: it is kept and reported by finish(),
 * which has to be called for the file to be kept.
 */
#include "recording_console.hpp"

#include <cstdio>

#include "headless.hpp"
#include "message.hpp"

namespace sim {

RecordingConsole::RecordingConsole(Console& console, std::unique_ptr<GifRecorder> recorder)
    : console_(console), recorder_(std::move(recorder)) {}

bool RecordingConsole::runPass(const Buttons& buttons) {
    if (!console_.runPass(buttons)) return false;
    // After a failure no more frames are added, so error_ keeps the first message.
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

std::string recordingSummary(const GifRecorder& recorder) {
    // The pace the file plays at, as a viewer shows it.
    const double seconds = static_cast<double>(recorder.elapsedMs()) / 1000.0;
    // 100 frames over 4000 ms give 25 per second; a recording of no duration gives 0 instead of a
    // division by zero.
    const double rate = seconds > 0 ? static_cast<double>(recorder.frames()) / seconds : 0.0;
    char text[96];
    std::snprintf(text, sizeof text, ": %llu frames at %.3g per second (%.2f s)",
                  static_cast<unsigned long long>(recorder.frames()), rate, seconds);
    return "wrote " + recorder.path() + text;
}

int runHeadlessRecorded(Console& console, const RunOptions& o, const char* program) {
    if (o.recordPath.empty()) return runHeadless(console, o, program);
    if (o.frames == 0) {
        say(program, "--record without a window needs --frames N");
        return 2;
    }
    std::string error;
    auto recorder = GifRecorder::start(o.recordPath, model::LcdController::width, model::LcdController::height, error,
                                         o.shotScale);
    if (!recorder) {
        say(program, error);
        return 1;
    }
    RecordingConsole recording(console, std::move(recorder));
    const int status = runHeadless(recording, o, program);
    // Finished even when the run returned a failure, so the passes up to then are kept. A
    // recording failure replaces the run's status with 1.
    if (!recording.finish(error)) {
        say(program, error);
        return 1;
    }
    say(program, recordingSummary(recording.recorder()));
    return status;
}

}  // namespace sim

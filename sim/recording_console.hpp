#pragma once
// A console that records every pass of another one as a GIF frame; and the
// headless run with --record built on it.
#include <memory>
#include <string>

#include "boards/common/console.hpp"
#include "gif_recorder.hpp"
#include "run_options.hpp"

namespace sim {

class RecordingConsole final : public Console {
public:
    // Records console's passes into recorder (which it keeps).
    RecordingConsole(Console& console, std::unique_ptr<GifRecorder> recorder);

    bool runPass(const Buttons& buttons) override;
    const model::LcdController& lcd() const override { return console_.lcd(); }
    std::uint64_t passes() const override { return console_.passes(); }
    std::uint64_t timeMs() const override { return console_.timeMs(); }
    std::string serial() const override { return console_.serial(); }
    std::string failure() const override { return console_.failure(); }

    // Ends the recording: false with a message when it failed, at any pass
    // or now. Without finish() the file is dropped.
    bool finish(std::string& error);
    const GifRecorder& recorder() const { return *recorder_; }

private:
    Console& console_;
    std::unique_ptr<GifRecorder> recorder_;
    std::string error_;  // the first failure to add a frame
};

// runHeadless, with the panel of every pass recorded to options.recordPath
// when it is set (that needs a frame limit). Reports the written file, or the
// failure, on stderr.
int runHeadlessRecorded(Console& console, const RunOptions& options, const char* program);

// What a finished recording wrote and the pace it plays at:
// "wrote FILE: N frames at R per second (S s)".
std::string recordingSummary(const GifRecorder& recorder);

}  // namespace sim

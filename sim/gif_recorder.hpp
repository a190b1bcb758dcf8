#pragma once
// Records panel frames as an animated GIF (looping). Each frame has a
// palette of its own (see gif_palette.hpp) and is shown for the console time
// that passed until the next frame, in the GIF's 1/100 s steps (rounded on
// the running total, so the steps add up to the console time). No frame is
// shown for less than minDelayCs: many viewers stretch shorter delays to
// about 1/10 s, so a frame that would be shorter gives its place to the
// next one. The file is
// put in place by finish() (see output_file.hpp), so a recording that fails or
// is dropped leaves no partial file.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "files/output_file.hpp"

struct GifFileType;

namespace sim {

class GifRecorder {
public:
    static constexpr std::uint64_t minDelayCs = 2;

    // Starts a recording of width x height frames into path, written scale
    // times as large (each pixel a scale x scale square). On failure returns
    // null and sets error (naming the file).
    static std::unique_ptr<GifRecorder> start(const std::string& path, int width, int height, std::string& error,
                                              int scale = 1);
    // Drops an unfinished recording: its temporary file is removed.
    ~GifRecorder();
    GifRecorder(const GifRecorder&) = delete;
    GifRecorder& operator=(const GifRecorder&) = delete;

    // Adds a frame shown from console time timeMs on. Time that goes back
    // (the console restarted and its clock began at 0 again) counts as the
    // time since that restart.
    bool add(const std::uint16_t* pixels, std::uint64_t timeMs, std::string& error);
    // Writes the last frame (shown as long as the one before it) and the
    // file. A recording without frames writes nothing and fails.
    bool finish(std::string& error);

    const std::string& path() const { return path_; }
    // Frames written (frames shorter than minDelayCs are not).
    std::uint64_t frames() const { return frames_; }
    // Console time covered so far, in ms.
    std::uint64_t elapsedMs() const { return elapsed_; }

private:
    GifRecorder(std::string path, int width, int height, int scale);
    bool writePending(std::uint64_t untilMs, std::string& error);
    bool fail(const char* what, int code, std::string& error);

    std::string path_;
    files::OutputFile out_;
    int width_, height_;  // of the frames added
    int scale_;
    GifFileType* gif_ = nullptr;
    std::vector<std::uint16_t> pending_;  // the frame not yet written
    bool havePending_ = false;
    std::uint64_t lastTime_ = 0;      // console time of the pending frame
    std::uint64_t elapsed_ = 0;       // recording time of the last frame added
    std::uint64_t shownFrom_ = 0;     // recording time the pending frame is shown from
    std::uint64_t lastDuration_ = 40; // shown time of the frame before it
    std::uint64_t frames_ = 0;
};

}  // namespace sim

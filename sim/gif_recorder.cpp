/*
 * Writes an animated GIF one frame behind: add keeps the newest frame in pending_, because its
 * delay is known only when a later one arrives, and writePending then encodes it. Console times
 * are summed into elapsed_, a recording time that never goes back, and shownFrom_ marks where the
 * pending frame starts on it. start writes the header, and finish writes the last frame and
 * commits the file. A failed frame write goes through fail, which leaves gif_ null, so later calls
 * of add and finish are refused.
 */
#include "gif_recorder.hpp"

#include <algorithm>

#include <gif_lib.h>

#include <cstdio>

#include "gif_palette.hpp"

namespace sim {
namespace {

// Centiseconds of a time in ms, rounded.
std::uint64_t centis(std::uint64_t ms) { return (ms + 5) / 10; }

std::string gifError(int code) {
    const char* text = GifErrorString(code);
    return text != nullptr ? text : "giflib error " + std::to_string(code);
}

// giflib calls this for its output; UserData is the OutputFile handed to EGifOpen. A count shorter
// than size is how giflib learns that a write failed.
int writeBytes(GifFileType* gif, const GifByteType* bytes, int size) {
    auto* out = static_cast<files::OutputFile*>(gif->UserData);
    return static_cast<int>(std::fwrite(bytes, 1, static_cast<std::size_t>(size), out->stream()));
}

}  // namespace

GifRecorder::GifRecorder(std::string path, int width, int height, int scale)
    : path_(std::move(path)), width_(width), height_(height), scale_(scale) {}

std::unique_ptr<GifRecorder> GifRecorder::start(const std::string& path, int width, int height, std::string& error,
                                                int scale) {
    std::unique_ptr<GifRecorder> r(new GifRecorder(path, width, height, scale));
    if (!r->out_.open(path, error)) return nullptr;
    int code = 0;
    r->gif_ = EGifOpen(&r->out_, writeBytes, &code);
    if (r->gif_ == nullptr) {
        error = path + ": cannot write (" + gifError(code) + ")";
        return nullptr;
    }
    // Must come before the screen descriptor, which writes the version; the loop and delay
    // extensions belong to GIF89.
    EGifSetGifVersion(r->gif_, true);
    if (EGifPutScreenDesc(r->gif_, width * scale, height * scale, 8, 0, nullptr) == GIF_ERROR) {
        r->fail("write failed", r->gif_->Error, error);
        return nullptr;
    }
    // Loop for ever.
    static const GifByteType app[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
    // Sub-block id 1, then the repeat count in two bytes, where 0 means without end.
    static const GifByteType loop[] = {1, 0, 0};
    if (EGifPutExtensionLeader(r->gif_, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
        EGifPutExtensionBlock(r->gif_, sizeof app, app) == GIF_ERROR ||
        EGifPutExtensionBlock(r->gif_, sizeof loop, loop) == GIF_ERROR ||
        EGifPutExtensionTrailer(r->gif_) == GIF_ERROR) {
        r->fail("write failed", r->gif_->Error, error);
        return nullptr;
    }
    return r;
}

// Closes a recording that was not finished, without committing it. This body runs before the
// members are destroyed, so out_ still exists for what EGifCloseFile writes.
GifRecorder::~GifRecorder() {
    if (gif_ != nullptr) {
        int code = 0;
        EGifCloseFile(gif_, &code);
        gif_ = nullptr;
    }
}

// Needs gif_ open. The code is passed by value because the close frees the structure it was read
// from. Returns false so that a caller can pass the result straight on.
bool GifRecorder::fail(const char* what, int code, std::string& error) {
    error = path_ + ": " + what + " (" + gifError(code) + ")";
    int ignored = 0;
    EGifCloseFile(gif_, &ignored);
    gif_ = nullptr;
    out_.discard();
    return false;
}

bool GifRecorder::writePending(std::uint64_t untilMs, std::string& error) {
    // Both ends are rounded before subtracting, so rounding errors do not add up: frames at 0, 25
    // and 50 ms get 3 - 0 = 3 and 5 - 3 = 2 centiseconds, 5 in all.
    const std::uint64_t delay = std::max(minDelayCs, centis(untilMs) - centis(shownFrom_));
    GraphicsControlBlock gcb{};
    gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
    gcb.UserInputFlag = false;
    // The delay has 16 bits in the file, so a frame shown longer than about 655 s is capped.
    gcb.DelayTime = static_cast<int>(delay > 65535 ? 65535 : delay);
    gcb.TransparentColor = NO_TRANSPARENT_COLOR;
    GifByteType ext[4];
    const std::size_t extLen = EGifGCBToExtension(&gcb, ext);
    if (EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(extLen), ext) == GIF_ERROR)
        return fail("write failed", gif_->Error, error);

    const FramePalette palette = paletteFor(pending_.data(), pending_.size());
    // A GIF colour table has a power of two of entries, at least 2: 200 colours take 8 bits and
    // 256 places, one colour takes 1 bit and 2 places.
    int bits = 1;
    while ((1u << bits) < palette.colours.size()) ++bits;
    ColorMapObject* map = GifMakeMapObject(1 << bits, nullptr);
    if (map == nullptr) return fail("out of memory", E_GIF_ERR_NOT_ENOUGH_MEM, error);
    for (std::size_t i = 0; i < palette.colours.size(); ++i)
        map->Colors[i] = GifColorType{palette.colours[i].r, palette.colours[i].g, palette.colours[i].b};
    const int outW = width_ * scale_, outH = height_ * scale_;
    const int put = EGifPutImageDesc(gif_, 0, 0, outW, outH, false, map);
    // EGifPutImageDesc makes a copy of the map, so this one is freed on success and on failure
    // alike.
    GifFreeMapObject(map);
    if (put == GIF_ERROR) return fail("write failed", gif_->Error, error);
    // Each pixel a scale_ x scale_ square.
    std::vector<GifPixelType> row(static_cast<std::size_t>(outW));
    for (int y = 0; y < outH; ++y) {
        const std::uint8_t* src = &palette.indices[static_cast<std::size_t>(y / scale_) * width_];
        for (int x = 0; x < outW; ++x) row[static_cast<std::size_t>(x)] = src[x / scale_];
        if (EGifPutLine(gif_, row.data(), outW) == GIF_ERROR) return fail("write failed", gif_->Error, error);
    }
    // Kept for finish, where no later frame tells how long the last one is shown.
    lastDuration_ = untilMs - shownFrom_;
    ++frames_;
    return true;
}

bool GifRecorder::add(const std::uint16_t* pixels, std::uint64_t timeMs, std::string& error) {
    if (gif_ == nullptr) {
        error = path_ + ": the recording has ended";
        return false;
    }
    if (havePending_) {
        // With lastTime_ at 900, a time of 30 adds 30; the plain unsigned difference would wrap to
        // a huge step.
        const std::uint64_t step = timeMs >= lastTime_ ? timeMs - lastTime_ : timeMs;
        const std::uint64_t now = elapsed_ + step;
        // A frame that would be shown for less than the shortest delay is
        // not written: the new one takes its place and its start.
        if (centis(now) - centis(shownFrom_) >= minDelayCs) {
            // writePending reads shownFrom_ as the start of the old frame, so it may move to now
            // only afterwards.
            if (!writePending(now, error)) return false;
            shownFrom_ = now;
        }
        elapsed_ = now;
    } else {
        // The first frame starts the recording at 0 whatever its console time; only later
        // differences count.
        shownFrom_ = elapsed_;
    }
    pending_.assign(pixels, pixels + static_cast<std::size_t>(width_) * height_);
    havePending_ = true;
    lastTime_ = timeMs;
    return true;
}

bool GifRecorder::finish(std::string& error) {
    if (gif_ == nullptr) {
        error = path_ + ": the recording has ended";
        return false;
    }
    if (havePending_) {
        // The second bound matters when later frames took the pending one's place: it then lasts
        // at least until the newest of them. With a single frame, lastDuration_ is still its
        // initial 40 ms.
        const std::uint64_t until = std::max(shownFrom_ + lastDuration_, elapsed_);
        if (!writePending(until, error)) return false;
        elapsed_ = until;
        havePending_ = false;
    }
    if (frames_ == 0) {
        int ignored = 0;
        EGifCloseFile(gif_, &ignored);
        gif_ = nullptr;
        out_.discard();
        error = path_ + ": no frames were recorded";
        return false;
    }
    int code = 0;
    const int closed = EGifCloseFile(gif_, &code);
    // Cleared before the result is looked at, so that the destructor does not close it again.
    gif_ = nullptr;
    if (closed == GIF_ERROR) {
        out_.discard();
        error = path_ + ": write failed (" + gifError(code) + ")";
        return false;
    }
    return out_.commit(error);
}

}  // namespace sim

/*
 * Runs a console in an SDL window. The loop in WindowRun::run() waits for events or the next pass,
 * hands events to handle(), runs a pass when it is due and draws when dirty_ is set. Console
 * buttons are collected in held_ until runPass() takes them, while other keys act at once through
 * act(). The loop ends when quit_ is set; failures in between are shown as messages and kept in
 * status_, the exit status. displayAvailable() is a separate probe that opens SDL's video and
 * closes it again.
 */
#include "window.hpp"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "sim/gif_recorder.hpp"
#include "held_input.hpp"
#include "key_map.hpp"
#include "layout.hpp"
#include "sim/headless.hpp"
#include "sim/message.hpp"
#include "sim/png_writer.hpp"
#include "sim/recording_console.hpp"
#include "sim/scale_up.hpp"
#include "state_slot.hpp"
#include "test_input.hpp"
#include "text_box.hpp"

namespace sim {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int panelW = model::LcdController::width;
constexpr int panelH = model::LcdController::height;
// Unpaced, the picture is shown at most this often; every pass still runs.
constexpr auto unpacedPresent = std::chrono::milliseconds(10);
// Also the longest sleep while no pass can run, so the title is still refreshed when paused or
// halted.
constexpr auto titleEvery = std::chrono::milliseconds(500);
// How long a message stays on the window.
constexpr auto messageFor = std::chrono::seconds(3);
// How far the speed keys go either way, as a multiple of the pace set.
constexpr double fastestRate = 64, slowestRate = 1.0 / 64;

// One deleter with an overload for each SDL type; unique_ptr does not call it for null.
struct SdlDeleter {
    void operator()(SDL_Window* w) const { SDL_DestroyWindow(w); }
    void operator()(SDL_Renderer* r) const { SDL_DestroyRenderer(r); }
    void operator()(SDL_Texture* t) const { SDL_DestroyTexture(t); }
    void operator()(SDL_GameController* c) const { SDL_GameControllerClose(c); }
};
template <class T>
using SdlPtr = std::unique_ptr<T, SdlDeleter>;

// SDL's video (and, when it can, gamepad) subsystems for one run.
class SdlSession {
public:
    bool open(std::string& error) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            error = std::string("cannot open a window: ") + SDL_GetError();
            return false;
        }
        video_ = true;
        // Gamepads are optional: when this fails, the window still opens and runs on keys alone.
        pads_ = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
        return true;
    }
    bool pads() const { return pads_; }
    ~SdlSession() {
        if (pads_) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
        if (video_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
        SDL_Quit();
    }

private:
    bool video_ = false, pads_ = false;
};

// A file name in the working directory that is not taken yet.
std::string freeName(const std::string& stem, std::uint64_t pass, const char* ext) {
    // Stem "demo" in pass 42 gives "demo-000042.png"; if that exists, "demo-000042-2.png", then
    // "-3" and so on. Passes above 999999 simply take more digits.
    char base[64];
    std::snprintf(base, sizeof base, "-%06llu", static_cast<unsigned long long>(pass));
    std::string name = stem + base + ext;
    for (int n = 2; std::filesystem::exists(name); ++n) name = stem + base + "-" + std::to_string(n) + ext;
    return name;
}

// A text box as a texture of the window's renderer, made when first drawn.
struct Overlay {
    TextBox box;
    SdlPtr<SDL_Texture> texture;
    void set(const std::vector<std::string>& lines) {
        box = drawTextBox(lines, TIC80::font());
        // The old texture has the old box's size and pixels; draw() makes a new one from the new
        // box.
        texture.reset();
    }
    // Draws the box scaled by a whole number, at most placement's scale and
    // as large as fits the window; x and y from 0 to 1 place it from the
    // left and top to the right and bottom.
    void draw(SDL_Renderer* renderer, int windowW, int windowH, int largest, double x, double y);
};

void Overlay::draw(SDL_Renderer* renderer, int windowW, int windowH, int largest, double x, double y) {
    if (box.width == 0) return;
    if (!texture) {
        texture.reset(SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, box.width, box.height));
        if (!texture) return;  // no overlay; the panel is still drawn
        SDL_UpdateTexture(texture.get(), nullptr, box.pixels.data(), box.width * 4);
    }
    // A 100x20 box in a 720x408 window with largest 3 gets min(3, 7, 20) = 3, so 300x60; with x
    // and y at 0.5 its corner is at 210,174. The scale does not go below 1, so a box larger than
    // the window is cut off.
    const int scale = std::max(1, std::min({largest, windowW / box.width, windowH / box.height}));
    const int w = box.width * scale, h = box.height * scale;
    const SDL_Rect dst{static_cast<int>((windowW - w) * x), static_cast<int>((windowH - h) * y), w, h};
    SDL_RenderCopy(renderer, texture.get(), nullptr, &dst);
}

// One run of the window, from opening it to the exit status. The console, options, pacing and slot
// are borrowed and must outlive it. pacing_ is null for an unpaced run; code that decides whether
// to wait must ask pacing(), which also covers fast-forward, while code that changes the pace uses
// pacing_ itself.
class WindowRun {
public:
    WindowRun(Console& console, const RunOptions& run, const WindowOptions& options, Pacing* pacing, StateSlot* slot,
              const char* program)
        : console_(console), run_(run), options_(options), pacing_(pacing), slot_(slot), program_(program) {}

    int run();

private:
    bool openWindow();
    void handle(const SDL_Event& e);
    void act(Action a);
    void runPass();
    void render(const std::string& screenshot);
    void relayout();
    void updateTitle(Clock::time_point now);
    void takeScreenshot();
    void toggleRecording();
    bool startRecording(const std::string& path);
    void stopRecording();
    void changeRate(double by);
    void fastForward(bool on);
    void saveState();
    void loadState();
    void toggleHelp();
    // Said on stderr and shown on the window for a while.
    void notify(const std::string& message);
    void fail(const std::string& message);
    // The pacing passes run by now: none while fast-forwarding.
    Pacing* pacing() const { return fastForward_ ? nullptr : pacing_; }

    Console& console_;
    const RunOptions& run_;
    const WindowOptions& options_;
    Pacing* pacing_;
    StateSlot* slot_;  // may be null: no snapshot keys
    const char* program_;

    // Before the window and what belongs to it, so that they are destroyed
    // first: SDL_Quit frees them itself, and destroying them after it used
    // freed memory (a crash at exit, now and then).
    SdlSession sdl_;
    SdlPtr<SDL_Window> window_;
    SdlPtr<SDL_Renderer> renderer_;
    SdlPtr<SDL_Texture> texture_;
    std::map<SDL_JoystickID, SdlPtr<SDL_GameController>> pads_;
    std::array<std::uint32_t, 65536> rgb_{};  // RGB565 -> XRGB8888, widened as in the PNGs
    std::vector<std::uint32_t> pixels_ = std::vector<std::uint32_t>(panelW * panelH);

    TestInput script_;
    HeldInput held_;
    std::unique_ptr<GifRecorder> recorder_;
    // Counts from 1, so next_ - 1 is the pass the panel shows now.
    std::uint64_t next_ = 1;  // the pass to run next
    std::uint64_t dumped_ = 0;  // passes written by --dump
    // Reads run_, so it must stay declared after it.
    int shotScale_ = run_.shotScale;  // of screenshots and recordings (F7 changes it)
    bool paused_ = false, halted_ = false, quit_ = false;
    unsigned steps_ = 0;      // passes to run while paused
    bool dirty_ = true;       // the window needs drawing
    int outW_ = 0, outH_ = 0;  // the drawable size the layout is for
    int windowedW_ = 0, windowedH_ = 0;  // the window's size out of fullscreen
    Placement placement_{};
    int status_ = 0;
    Clock::time_point lastPresent_{};
    Clock::time_point meterStart_ = Clock::now();
    std::uint64_t meterPasses_ = 0;
    double fps_ = -1;  // none measured yet
    std::string title_;
    double rate_ = 1;    // the speed keys' multiple of the pace set
    bool fastForward_ = false;
    Overlay message_, help_;
    bool helpShown_ = false;
    // The zero time point stands for no message pending.
    Clock::time_point messageUntil_{};  // the message is shown until then
};

bool WindowRun::openWindow() {
    int w = panelW * options_.scale, h = panelH * options_.scale;
    if (!options_.testWindowSize.empty()) parseWindowSize(options_.testWindowSize, w, h);
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (options_.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    windowedW_ = w;
    windowedH_ = h;
    window_.reset(SDL_CreateWindow(options_.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, flags));
    // Flags 0 ask for no vsync, so that the waiting is left to the pacing.
    if (window_) renderer_.reset(SDL_CreateRenderer(window_.get(), -1, 0));
    // Nearest-pixel scaling: each panel pixel stays a sharp square.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    // SDL reads the scale hint when a texture is created, so the hint has to be set before this.
    if (renderer_)
        texture_.reset(SDL_CreateTexture(renderer_.get(), SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, panelW,
                                         panelH));
    // Each step above is skipped when the one before it failed, so this one check covers window,
    // renderer and texture.
    if (!texture_) {
        std::fprintf(stderr, "%s: cannot open a window: %s\n", program_, SDL_GetError());
        return false;
    }
    SDL_SetWindowMinimumSize(window_.get(), panelW, panelH);
    relayout();
    for (std::size_t c = 0; c < rgb_.size(); ++c) {
        const Rgb v = widen(static_cast<std::uint16_t>(c));
        // Red in bits 16 to 23, green in 8 to 15, blue in 0 to 7: the layout of
        // SDL_PIXELFORMAT_RGB888, so render() can look up a whole pixel at once.
        rgb_[c] = std::uint32_t{v.r} << 16 | std::uint32_t{v.g} << 8 | v.b;
    }
    return true;
}

void WindowRun::notify(const std::string& message) {
    say(program_, message);
    // There is one message at a time: a new one replaces the last and starts its time afresh.
    message_.set({message});
    messageUntil_ = Clock::now() + messageFor;
    dirty_ = true;
}

// Does not end the run by itself; callers that cannot go on set quit_ or return as well.
void WindowRun::fail(const std::string& message) {
    notify(message);
    status_ = 1;
}

void WindowRun::handle(const SDL_Event& e) {
    switch (e.type) {
    case SDL_QUIT: quit_ = true; break;
    case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) quit_ = true;
        // Runs for all window events, not just resizes: relayout() returns early when nothing
        // changed, and drawing again also covers a window that was uncovered.
        relayout();
        dirty_ = true;
        break;
    case SDL_RENDER_TARGETS_RESET: dirty_ = true; break;
    case SDL_RENDER_DEVICE_RESET:
        // The textures are gone with the device.
        message_.texture.reset();
        help_.texture.reset();
        // render() uses texture_ without a check, so it has to be made again here, while the
        // overlays make theirs when next drawn.
        texture_.reset(SDL_CreateTexture(renderer_.get(), SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                         panelW, panelH));
        if (!texture_) {
            fail(std::string("the window's renderer was lost: ") + SDL_GetError());
            quit_ = true;
        }
        dirty_ = true;
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        const bool down = e.type == SDL_KEYDOWN;
        held_.key(e.key.keysym.scancode, down);
        const Action a = keyAction(e.key.keysym.scancode);
        // Key repeat must not act again, or holding P would pause and resume in turn. Console
        // buttons are left out because runPass() reads them from held_.
        if (down && e.key.repeat == 0 && !isButton(a)) act(a);
        if (!down && a == Action::fastForward) fastForward(false);
        break;
    }
    case SDL_CONTROLLERDEVICEADDED: {
        // Here which is a device index, but in the removed and button events it is an instance id.
        // pads_ is therefore keyed by the id asked for below.
        SDL_GameController* pad = SDL_GameControllerOpen(e.cdevice.which);
        if (pad == nullptr) break;
        const SDL_JoystickID id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad));
        if (pads_.count(id) != 0) {
            // Opening a gamepad twice gives the same one with a higher reference count, so this
            // close takes back just the extra reference.
            SDL_GameControllerClose(pad);  // already open
            break;
        }
        const char* name = SDL_GameControllerName(pad);
        std::fprintf(stderr, "%s: gamepad connected: %s\n", program_, name != nullptr ? name : "(unnamed)");
        pads_[id].reset(pad);
        break;
    }
    case SDL_CONTROLLERDEVICEREMOVED:
        // Without this a button held while the gamepad is unplugged would stay down, as no release
        // comes for it.
        held_.padRemoved(e.cdevice.which);
        if (pads_.erase(e.cdevice.which) != 0) std::fprintf(stderr, "%s: gamepad disconnected\n", program_);
        break;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
        held_.padButton(e.cbutton.which, static_cast<SDL_GameControllerButton>(e.cbutton.button),
                        e.type == SDL_CONTROLLERBUTTONDOWN);
        break;
    default: break;
    }
}

void WindowRun::act(Action a) {
    switch (a) {
    case Action::pause:
        paused_ = !paused_;
        // Steps asked for but not yet run are dropped, so they do not carry over into the next
        // pause.
        steps_ = 0;
        if (!paused_ && pacing_ != nullptr) pacing_->resume(Clock::now());
        break;
    case Action::step:
        // Counted rather than run here: the loop runs one pass for each, and runPass() counts them
        // down.
        if (paused_) ++steps_;
        break;
    case Action::screenshot: takeScreenshot(); break;
    case Action::record: toggleRecording(); break;
    case Action::shotScale:
        // 1 to 4 in turn; from a larger --shot-scale back to 1.
        shotScale_ = shotScale_ >= 4 ? 1 : shotScale_ + 1;
        notify("screenshots and recordings at " + std::to_string(shotScale_) + "x");
        break;
    case Action::fullscreen: {
        const bool full = (SDL_GetWindowFlags(window_.get()) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
        // Taken while the window still has its own size. When the run starts in fullscreen, the
        // size from openWindow() serves instead.
        if (!full) SDL_GetWindowSize(window_.get(), &windowedW_, &windowedH_);
        SDL_SetWindowFullscreen(window_.get(), full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
        // Back from fullscreen, SDL may keep the fullscreen size as the
        // window's (X11 without a window manager does) though the window
        // is back at its own: setting the size again brings the two together.
        if (full) SDL_SetWindowSize(window_.get(), windowedW_, windowedH_);
        if (options_.testTrace) std::fprintf(stderr, "%s: fullscreen: %s\n", program_, full ? "off" : "on");
        relayout();
        dirty_ = true;
        break;
    }
    case Action::help: toggleHelp(); break;
    case Action::saveState: saveState(); break;
    case Action::loadState: loadState(); break;
    case Action::fastForward: fastForward(true); break;
    case Action::slower: changeRate(0.5); break;
    case Action::faster: changeRate(2); break;
    default: break;
    }
}

void WindowRun::changeRate(double by) {
    if (pacing_ == nullptr) {
        notify("the run is unpaced: no speed to change");
        return;
    }
    // setRate() wants a multiple of the original pace, so the total is kept here: three presses of
    // faster from 1 give 8. Six reach the limit of 64, and more leave it there.
    rate_ = std::clamp(rate_ * by, slowestRate, fastestRate);
    // Done during fast-forward too, where the new pace takes effect once the key is let go.
    pacing_->setRate(rate_, Clock::now());
    notify("speed: " + pacing_->rateText() + (fastForward_ ? " once Tab is let go" : ""));
}

void WindowRun::fastForward(bool on) {
    // Makes a release without a matching press do nothing, so it shows no message and does not
    // reset the pacing.
    if (on == fastForward_) return;
    fastForward_ = on;
    if (on) {
        notify("fast-forward: unpaced while Tab is held");
        return;
    }
    // From here on at the pace, with no waiting for the time run ahead.
    if (pacing_ != nullptr) pacing_->resume(Clock::now());
    notify(pacing_ != nullptr ? "speed: " + pacing_->rateText() : "fast-forward off");
}

// Unlike a refused load, a save that fails counts as a failure of the run and makes the exit
// status 1.
void WindowRun::saveState() {
    if (slot_ == nullptr) return;
    std::string message;
    if (slot_->save(message))
        notify(message);
    else
        fail(message);
}

void WindowRun::loadState() {
    if (slot_ == nullptr) return;
    if (halted_) {
        notify("the console has halted: no snapshot is loaded into it");
        return;
    }
    std::string message;
    // Refused, the console is as it was: a message, not a failed run.
    const bool loaded = slot_->load(message);
    notify(message);
    if (!loaded) return;
    // The device time jumped: the pacing starts again from it.
    if (pacing_ != nullptr) pacing_->resume(Clock::now());
    dirty_ = true;
}

void WindowRun::toggleHelp() {
    helpShown_ = !helpShown_;
    if (helpShown_) {
        std::vector<std::string> lines{"Keys (F1 hides this list)", ""};
        std::string previous;  // what the line before does: two keys that do one thing share a line
        for (const KeyBinding& k : defaultKeys()) {
            if (k.action == Action::none || (slot_ == nullptr && needsSnapshots(k.action))) continue;
            // F12 and F8 have the same text, so the second key goes in before the tab: "F12, F8",
            // then the description. previous starts empty and so matches no row that has a text;
            // the heading lines above have no tab to insert before.
            if (k.does == previous)
                lines.back().insert(lines.back().find('\t'), std::string(", ") + k.key);
            else
                lines.push_back(std::string(k.key) + "\t" + k.does);
            previous = k.does;
        }
        // The arrow rows were skipped above as Action::none and get this single line instead.
        lines.push_back("Arrows\treserved");
        for (const PadBinding& p : defaultPadButtons()) lines.push_back(std::string("Pad ") + p.name + "\t" + p.does);
        help_.set(lines);
    }
    if (options_.testTrace) std::fprintf(stderr, "%s: help: %s\n", program_, helpShown_ ? "shown" : "hidden");
    dirty_ = true;
}

void WindowRun::takeScreenshot() {
    // Named after the pass last run, whose picture this is: before pass 43 the name has 000042. A
    // recording is named after the pass to come.
    const std::string name = freeName(options_.title, next_ - 1, ".png");
    std::string error;
    const std::vector<std::uint16_t> picture = scaleUp(console_.lcd().panel().data(), panelW, panelH, shotScale_);
    if (writePng(name, picture.data(), panelW * shotScale_, panelH * shotScale_, error))
        notify("wrote " + name);
    else
        fail(error);
}

// Serves both the recording asked for at the start, where false ends the program, and the key,
// where the message is enough. On either failure recorder_ is left empty, which the rest of the
// class takes as not recording.
bool WindowRun::startRecording(const std::string& path) {
    std::string error;
    recorder_ = GifRecorder::start(path, panelW, panelH, error, shotScale_);
    if (!recorder_) {
        fail(error);
        return false;
    }
    notify("recording " + path);
    // What the window shows now is the first frame.
    if (next_ > 1 && !recorder_->add(console_.lcd().panel().data(), console_.timeMs(), error)) {
        recorder_.reset();
        fail(error);
        return false;
    }
    return true;
}

// Needs a recorder; both callers check for one. The summary is read from it, so it is released
// last.
void WindowRun::stopRecording() {
    std::string error;
    if (recorder_->finish(error))
        notify(recordingSummary(*recorder_));
    else
        fail(error);
    recorder_.reset();
}

void WindowRun::toggleRecording() {
    if (recorder_) stopRecording();
    else startRecording(freeName(options_.title, next_, ".gif"));
}

void WindowRun::runPass() {
    // takeForPass() clears the latched presses, so it must be called just once a pass. Live and
    // scripted buttons are joined: one is down when either source holds it.
    const Buttons live = held_.takeForPass(), scripted = run_.press.at(next_);
    const Buttons b{live.a || scripted.a, live.b || scripted.b, live.reset || scripted.reset,
                    live.flash || scripted.flash};
    // Before the console runs, so that the time the pass takes counts as part of its period rather
    // than being added to it.
    if (pacing() != nullptr) pacing()->passStarting(Clock::now());
    if (!console_.runPass(b)) {
        halted_ = true;
        const std::string failure = console_.failure();
        fail(failure.empty() ? "the console halted in pass " + std::to_string(next_) : failure);
        // With a frame limit the run could not reach its end any more, so it stops. Without one
        // the window stays open on the last picture, and next_ keeps the number of the pass that
        // halted.
        if (run_.frames != 0) quit_ = true;
        dirty_ = true;
        return;
    }
    if (paused_) {
        // Cannot go below zero: while paused, the loop calls runPass() only with steps_ above 0.
        --steps_;
        if (options_.testTrace) std::fprintf(stderr, "%s: step: pass %llu\n", program_, static_cast<unsigned long long>(next_));
    }
    ++meterPasses_;
    std::string error;
    const std::uint16_t* panel = console_.lcd().panel().data();
    if (!run_.dumpDir.empty()) {
        if (writePng(dumpPath(run_.dumpDir, next_), panel, panelW, panelH, error)) {
            ++dumped_;
        } else {
            // A failed dump ends the run, whereas a failed recording below is dropped and the
            // passes go on.
            fail(error);
            quit_ = true;
        }
    }
    if (recorder_ && !recorder_->add(panel, console_.timeMs(), error)) {
        recorder_.reset();
        fail(error);
    }
    dirty_ = true;
    std::string shot;
    for (const auto& [pass, file] : options_.testScreenshots)
        if (pass == next_) shot = file;
    const auto now = Clock::now();
    // Unpaced passes can come faster than they can usefully be drawn, so within 10 ms of the last
    // drawing this one is skipped. dirty_ stays set, and the loop draws later. A pass with a test
    // screenshot is drawn in any case, as the file is read from that drawing.
    if (!shot.empty() || pacing() != nullptr || paused_ || now - lastPresent_ >= unpacedPresent) render(shot);
    // frames is the number of the last pass, not a count from here: a console that comes with 100
    // passes done and a limit of 300 runs 200 more.
    if (run_.frames != 0 && next_ >= run_.frames) quit_ = true;
    ++next_;
}

void WindowRun::render(const std::string& screenshot) {
    const auto& panel = console_.lcd().panel();
    for (std::size_t i = 0; i < pixels_.size(); ++i) pixels_[i] = rgb_[panel[i]];
    SDL_UpdateTexture(texture_.get(), nullptr, pixels_.data(), panelW * 4);
    const int w = outW_, h = outH_;
    const Placement& p = placement_;
    const SDL_Rect dst{p.x, p.y, p.width, p.height};
    SDL_SetRenderDrawColor(renderer_.get(), 0, 0, 0, 255);
    // Leaves the part of the window around the panel black.
    SDL_RenderClear(renderer_.get());
    SDL_RenderCopy(renderer_.get(), texture_.get(), nullptr, &dst);
    // Over the panel on the window only: screenshots and recordings are of
    // the panel itself.
    if (Clock::now() < messageUntil_) message_.draw(renderer_.get(), w, h, p.scale, 0, 1);
    if (helpShown_) help_.draw(renderer_.get(), w, h, p.scale, 0.5, 0.5);
    // Read back before SDL_RenderPresent, after which the back buffer's content is not defined.
    // Rows of w * 3 bytes need Rgb to be exactly three bytes, in the order r, g, b.
    if (!screenshot.empty()) {
        std::vector<Rgb> picture(static_cast<std::size_t>(w) * h);
        std::string error;
        if (SDL_RenderReadPixels(renderer_.get(), nullptr, SDL_PIXELFORMAT_RGB24, picture.data(), w * 3) != 0)
            fail(screenshot + ": cannot read the window: " + SDL_GetError());
        else if (!writeRgbPng(screenshot, picture, w, h, error))
            fail(error);
    }
    SDL_RenderPresent(renderer_.get());
    lastPresent_ = Clock::now();
    dirty_ = false;
}

// The layout for the window's drawable size as it is now.
void WindowRun::relayout() {
    int ww = 0, wh = 0, w = 0, h = 0;
    SDL_GetWindowSize(window_.get(), &ww, &wh);
    SDL_GetRendererOutputSize(renderer_.get(), &w, &h);
    // Laid out in drawable pixels, which can outnumber the window's units on a high-density
    // screen: a 720x408 window with a 1440x816 drawable shows a 240x136 panel at 6x, not 3x.
    const Placement p = placePanel(w, h, panelW, panelH);
    if (w == outW_ && h == outH_ && p == placement_) return;
    outW_ = w;
    outH_ = h;
    placement_ = p;
    if (options_.testTrace)
        std::fprintf(stderr, "%s: layout: window %dx%d, drawable %dx%d, panel x%d at %d,%d\n", program_, ww, wh, w, h,
                     p.scale, p.x, p.y);
}

void WindowRun::updateTitle(Clock::time_point now) {
    // The rate is measured over at least half a second and then starts afresh: 31 passes in 0.5 s
    // show as 62.0 fps. Until the first measurement fps_ is negative and the title stands alone.
    if (now - meterStart_ >= titleEvery) {
        fps_ = static_cast<double>(meterPasses_) / std::chrono::duration<double>(now - meterStart_).count();
        meterStart_ = now;
        meterPasses_ = 0;
    }
    char text[160];
    if (halted_)
        std::snprintf(text, sizeof text, "%s - halted", options_.title.c_str());
    else if (paused_)
        std::snprintf(text, sizeof text, "%s - paused before pass %llu", options_.title.c_str(),
                      static_cast<unsigned long long>(next_));
    else if (fps_ < 0)
        std::snprintf(text, sizeof text, "%s", options_.title.c_str());
    else
        std::snprintf(text, sizeof text, "%s - %.1f fps", options_.title.c_str(), fps_);
    std::string title = text;
    if (recorder_) title += " - recording";
    // Called on each round of the loop, so the window system hears of the title only when it
    // changed.
    if (title == title_) return;
    title_ = title;
    SDL_SetWindowTitle(window_.get(), title_.c_str());
    if (options_.testTrace) std::fprintf(stderr, "%s: title: %s\n", program_, title_.c_str());
}

int WindowRun::run() {
    std::string error;
    // Checked before SDL is opened, so a mistake in the script gives status 2 without a window
    // appearing.
    auto script = TestInput::parse(options_.testInput, error);
    if (!script) {
        std::fprintf(stderr, "%s: --test-input: %s\n", program_, error.c_str());
        return 2;
    }
    script_ = *script;
    if (!sdl_.open(error)) {
        std::fprintf(stderr, "%s: %s\n", program_, error.c_str());
        return 1;
    }
    if (!openWindow()) return 1;
    // The console may have run passes already. This must come before the recording starts, which
    // looks at next_ to tell whether there is a picture to begin with.
    next_ = console_.passes() + 1;
    if (!run_.recordPath.empty() && !startRecording(run_.recordPath)) return 1;

    while (!quit_) {
        const auto now = Clock::now();
        // Pushed ahead of the event handling below, so what is due for pass next_ has been handled
        // when that pass runs.
        if (!halted_) script_.pushDue(next_, now);
        const bool canRun = !halted_ && (!paused_ || steps_ > 0);
        Clock::duration wait = Clock::duration::zero();
        if (!canRun) wait = titleEvery;
        else if (pacing() != nullptr && !paused_) wait = pacing()->untilNextPass(now);
        // Drawn once more when the message is due to go.
        if (messageUntil_ != Clock::time_point{}) {
            if (now >= messageUntil_) {
                messageUntil_ = {};
                dirty_ = true;
            } else {
                wait = std::min<Clock::duration>(wait, messageUntil_ - now);
            }
        }
        // Scripted delays run on real time and wake nobody, so the loop looks again at least every
        // 10 ms while some are to come.
        if (script_.pending()) wait = std::min<Clock::duration>(wait, std::chrono::milliseconds(10));
        if (dirty_) wait = Clock::duration::zero();
        SDL_Event e;
        // Rounded up, so that 0.4 ms left waits 1 ms instead of spinning through polls until the
        // time comes. A pass already late gives zero or less and just polls.
        const auto waitMs = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
        bool got = waitMs > 0 ? SDL_WaitEventTimeout(&e, static_cast<int>(waitMs)) != 0 : SDL_PollEvent(&e) != 0;
        // Takes everything in the queue, so that the pass below sees all input that has arrived.
        while (got) {
            handle(e);
            got = SDL_PollEvent(&e) != 0;
        }
        // Before the pass, so that a close scripted for pass 30 leaves 29 as the last one run.
        if (quit_) break;
        // Asked again rather than taken from canRun: the events just handled may have paused or
        // resumed the run, asked for a step or changed the pace. The wait may also have ended
        // early on an event, before the pass is due.
        if (!halted_ && (!paused_ || steps_ > 0) &&
            (paused_ || pacing() == nullptr || pacing()->untilNextPass(Clock::now()) <= Clock::duration::zero()))
            runPass();
        // Draws what runPass() did not: a message, the help, a new layout, or a picture skipped in
        // an unpaced run.
        if (dirty_ && (halted_ || paused_ || pacing() != nullptr || Clock::now() - lastPresent_ >= unpacedPresent))
            render({});
        updateTitle(Clock::now());
    }
    // Ahead of the dump summary, since finishing the recording can still fail and set status_,
    // which then holds the summary back.
    if (recorder_) stopRecording();
    if (!run_.dumpDir.empty() && status_ == 0) say(program_, dumpSummary(run_.dumpDir, dumped_));
    return status_;
}

}  // namespace

bool displayAvailable(std::string& why) {
    // A video driver asked for by name is used whatever it is.
    const char* asked = SDL_getenv("SDL_VIDEODRIVER");
    // A variable that is set but empty counts as not set.
    const bool named = asked != nullptr && *asked != '\0';
    if (!named && SDL_getenv("DISPLAY") == nullptr && SDL_getenv("WAYLAND_DISPLAY") == nullptr) {
        why = "neither DISPLAY nor WAYLAND_DISPLAY is set";
        return false;
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        // Copied before SDL_Quit, which may clear the error text.
        why = SDL_GetError();
        SDL_Quit();
        return false;
    }
    // SDL falls back to drivers that show nothing.
    const std::string driver = SDL_GetCurrentVideoDriver();
    // driver is a copy of the name, so it can still be read after SDL is closed. The probe leaves
    // nothing open: SdlSession starts SDL again for the real window.
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SDL_Quit();
    if (!named && (driver == "offscreen" || driver == "dummy" || driver == "evdev")) {
        why = "SDL found only its '" + driver + "' video driver";
        return false;
    }
    return true;
}

// A null pacing runs unpaced and a null slot turns the snapshot keys off. The window and SDL are
// closed again by the time this returns.
int runWindow(Console& console, const RunOptions& run, const WindowOptions& options, Pacing* pacing,
              const char* program, StateSlot* slot) {
    WindowRun w(console, run, options, pacing, slot, program);
    return w.run();
}

}  // namespace sim

// soak: long runs of the demo that print figures.
//
//   soak desktop    the desktop build for many frames: process memory, the
//                   collector's heap figures, and the panel at checkpoints
//                   against a fresh run started at the same frame
//   soak emulator   the firmware on the emulator beside the desktop build:
//                   every panel compared, no fault line, the chip's stack
//                   high-water mark (from the stack start-up paints) and heap
//   soak torture    the collector under stress: a full collection before
//                   every allocation, and the smallest heap, each against a
//                   normal run (desktop, and the firmware's test images)
//   soak smallest-heap
//                   finds the smallest desktop heap that runs the demo
//
// Exit status: 0 when every check held, 1 when one failed, 2 for bad usage.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/command_line.hpp"
#include "emu/app/emu_console.hpp"
#include "emu/image/firmware_image.hpp"
#include "boards/host/host_console.hpp"
#include "demo/main.hpp"
#include "sim/option_checks.hpp"
#include "sim/press_script.hpp"
#include "demo/run.hpp"
#include "runtime/heap.hpp"
#include "files/standard_streams.hpp"

namespace {

// Both sizes come from the controller model, so the saved panels, the loop bounds and the
// row-major index y * width + x follow it when it changes.
constexpr int width = model::LcdController::width;
constexpr int height = model::LcdController::height;
// Used twice, and the two uses must agree: it steps the desktop clock, and resumeAtFrame() sets
// the previous clock reading one such step back. With different values a checkpoint's fresh run
// would see another time step than the long run did.
constexpr std::uint32_t stepMs = 40;
// The status line's time text (from this column of the bottom six rows)
// shows each board's own clock; the emulator's differs from the desktop's.
constexpr int timeTextColumn = 188;
// With a height of 176 this is row 170, so the masked area is rows 170 to 175 from column 188 to
// 219: 32 x 6 = 192 pixels.
constexpr int statusRow = height - 6;

// Buttons of the torture runs: A, B, the pause menu opened and left by
// "Continue" (twice, once after going round the items), and a restart.
constexpr const char* torturePresses = "A@5,B@9,Reset@14,A@18,Reset@400,B@405,B@410,A@415,Flash@700";

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Resident memory of this process in KB.
std::uint64_t residentKb() {
    // The second field of statm is the resident size in pages, so it is scaled by the page size
    // before the division to KB: 2,560 pages of 4,096 bytes give 10,240. Returns 0 when the file
    // can't be opened or parsed.
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (f == nullptr) return 0;
    unsigned long long size = 0, resident = 0;
    const int got = std::fscanf(f, "%llu %llu", &size, &resident);
    std::fclose(f);
    if (got != 2) return 0;
    return resident * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE)) / 1024;
}

// A progress line: rewritten in place on a terminal, else a line now and then.
class Progress {
public:
    explicit Progress(const char* what) : what_(what), tty_(isatty(fileno(stderr)) != 0), start_(Clock::now()) {}
    // Prints at most every 0.5 s on a terminal and every 30 s elsewhere, so a log stays short. The
    // call with done equal to total passes the limit regardless, so the last figures show up and a
    // terminal line gets its newline.
    void show(std::uint64_t done, std::uint64_t total, const std::string& figures) {
        const double t = secondsSince(start_);
        if (done != total && t - last_ < (tty_ ? 0.5 : 30.0)) return;
        last_ = t;
        // Goes to standard error, which keeps standard output for the final figures. The spaces at
        // the end cover what is left of a slightly longer line after the carriage return.
        std::fprintf(stderr, "%s%s: %llu/%llu frames, %.0f s, %s%s", tty_ ? "\r" : "", what_,
                     static_cast<unsigned long long>(done), static_cast<unsigned long long>(total), t, figures.c_str(),
                     tty_ ? "   " : "\n");
        if (tty_ && done == total) std::fputc('\n', stderr);
        std::fflush(stderr);
    }

private:
    // Only the pointer is kept, so the text must outlive this object; the callers in this file
    // pass string literals.
    const char* what_;
    bool tty_;
    Clock::time_point start_;
    // Far enough in the past that the first call to show() prints whatever the interval.
    double last_ = -1e9;
};

// The three values are passed as doubles whatever the format uses, so a format may hold up to
// three floating-point conversions and no integer ones; that is why callers cast their counts.
// Unused values are ignored, and text beyond 255 characters is cut off.
std::string fmt(const char* format, double a, double b = 0, double c = 0) {
    char text[256];
    std::snprintf(text, sizeof text, format, a, b, c);
    return text;
}

using Panel = std::vector<std::uint16_t>;

// Makes a copy, so the result stays as it was when the console runs its next pass.
Panel panelOf(const sim::Console& c) { return Panel(c.lcd().panel().begin(), c.lcd().panel().end()); }

// Pixels that differ (the time text left out when asked), with the first.
std::string difference(const Panel& got, const Panel& want, bool skipTimeText) {
    // An empty result means the panels are equal, and callers test for just that. Both panels must
    // hold width * height pixels, as neither size is checked.
    int differing = 0;
    std::string first;
    for (int y = 0; y < height; ++y) {
        // With the mask on, the row ends at column 188 from row 170 down, while row 169 is still
        // compared to column 219. The rest of the status line therefore still counts.
        for (int x = 0; x < (skipTimeText && y >= statusRow ? timeTextColumn : width); ++x) {
            const auto i = static_cast<std::size_t>(y * width + x);
            if (got[i] == want[i]) continue;
            // Rows are scanned from the top and each from the left, so the place named is the
            // topmost differing pixel, and the leftmost in its row.
            if (differing++ == 0) first = " first at (" + std::to_string(x) + ", " + std::to_string(y) + ")";
        }
    }
    return differing == 0 ? std::string() : std::to_string(differing) + " pixels differ;" + first;
}

// Stands in for a whole panel, so a run keeps 8 bytes per pass and not 77,440. Pixels are folded
// in order, and as the multiplier is odd each step can be undone: two panels that differ in a
// single pixel always get different values, while wider differences could collide in theory.
std::uint64_t hashOf(const sim::Console& c) {
    std::uint64_t h = 1469598103934665603ull;
    for (std::uint16_t p : c.lcd().panel()) h = (h ^ p) * 1099511628211ull;
    return h;
}

// A desktop console of the demo with its stepped clock, started at
// startFrame.
std::unique_ptr<host::HostConsole> desktopConsole(std::size_t heapBytes, bool torture, std::int32_t startFrame = 0,
                                                  std::function<void(State&)> started = {}) {
    // The stepped clock ties console time to the run and not to the speed of this machine, which
    // is what lets two runs be compared pixel by pixel. The normal runs pass 0 for heapBytes.
    host::HostConsole::Options o;
    o.clock = host::ClockMode::stepped;
    o.stepMs = stepMs;
    o.heapBytes = heapBytes;
    o.collectEveryAllocation = torture;
    o.stateStarted = std::move(started);
    // Captured by value below, because the console keeps the entry function after this function
    // has returned.
    const crossfade::Options demo{startFrame, 0};
    return std::make_unique<host::HostConsole>([demo]() -> int { crossfade::run(demo); }, o);
}

// ---------------------------------------------------------------- desktop

struct DesktopOptions {
    // With these defaults the checkpoints are passes 1,000, 100,000, 200,000 and so on to
    // 1,000,000: the ten even ones and the early one that runDesktop() adds.
    std::uint64_t frames = 1'000'000;
    unsigned checkpoints = 10;
    std::uint64_t memoryBoundKb = 1024;
};

// What else of the demo's state a run without buttons has at the start of a
// pass, beside its frame counter, made in a run started at that frame: the
// status line's colour (one step per frame, from 1) and the previous frame's
// clock reading (one step of the clock ago).
void resumeAtFrame(State& s, std::int32_t frame) {
    // Without a Main there is nothing to set, and the state stays as it started.
    Main* m = Main::of(s);
    if (m == nullptr) return;
    // Makes the first pass see one full step since the previous frame, as a pass in the middle of
    // a long run does.
    m->lastTime = -static_cast<std::int64_t>(stepMs);
    // Frame 999 gives colour 1000. The sum is made unsigned because the last frame of the longest
    // run, 2,147,483,647, would overflow a signed addition; unsigned it wraps, and the cast gives
    // -2,147,483,648.
    Main::screen.textColor = static_cast<std::int32_t>(static_cast<std::uint32_t>(frame) + 1u);
}

int runDesktop(const DesktopOptions& o) {
    std::vector<std::uint64_t> at;  // checkpoint passes, ascending
    // Multiplying before dividing spreads the rounding, and the last entry is exactly o.frames.
    // With the command line's limits of 2^31 frames and 1,000 checkpoints the product fits easily
    // in 64 bits.
    for (unsigned k = 1; k <= o.checkpoints; ++k) at.push_back(o.frames * k / o.checkpoints);
    // Adds an early checkpoint unless the even spacing has one by then: 5,000 frames with 10
    // checkpoints already start at pass 500, so nothing is added. Inserting at the front keeps the
    // list ascending.
    if (o.frames >= 1000 && (at.empty() || at.front() > 1000)) at.insert(at.begin(), 1000);
    // Room for the checkpoint panels, touched now so that keeping them does
    // not show as growth of process memory.
    std::vector<Panel> saved(at.size(), Panel(static_cast<std::size_t>(width * height), 1));

    const auto start = Clock::now();
    // Read after the checkpoint panels are filled, so their memory is part of the starting figure.
    const std::uint64_t rssStart = residentKb();
    // Starting values that the first sample replaces. The last pass is always sampled, so both are
    // set before the spread is worked out.
    std::uint64_t rssMin = UINT64_MAX, rssMax = 0;
    // Growth before this pass counts as start-up. Samples fall on multiples of 1,000 and on the
    // last pass, so a run of 300 frames has one sample and a spread of 0.
    const std::uint64_t warmUp = std::min<std::uint64_t>(1000, o.frames);
    gc::Stats stats;
    std::string serial;
    {
        auto console = desktopConsole(0, false);
        Progress progress("desktop soak");
        std::size_t next = 0;
        for (std::uint64_t pass = 1; pass <= o.frames; ++pass) {
            // No buttons are held during the whole run. resumeAtFrame() rebuilds only the state of
            // such a run, so a press here would make the checkpoints differ.
            if (!console->runPass({})) {
                std::fprintf(stderr, "\nsoak: the desktop console halted at pass %llu: %s\n",
                             static_cast<unsigned long long>(pass), console->serial().c_str());
                return 1;
            }
            // One cursor is enough because the list ascends: each pass is compared with the next
            // checkpoint due. The panel is copied into storage made before the run, so no memory
            // is allocated here.
            if (next < at.size() && pass == at[next]) {
                const auto& p = console->lcd().panel();
                std::copy(p.begin(), p.end(), saved[next].begin());
                ++next;
            }
            // Reading the process memory opens a file, so it's done once in 1,000 passes to keep
            // it from slowing the run.
            if (pass % 1000 == 0 || pass == o.frames) {
                stats = gc::stats();
                const std::uint64_t rss = residentKb();
                if (pass >= warmUp) rssMin = std::min(rssMin, rss), rssMax = std::max(rssMax, rss);
                progress.show(pass, o.frames,
                              fmt("%.0f frames/s, RSS %.0f KB, ", static_cast<double>(pass) / secondsSince(start),
                                  static_cast<double>(rss)) +
                                  fmt("heap peak live %.0f B, %.2f collections/frame", static_cast<double>(stats.peakLiveBytes),
                                      static_cast<double>(stats.collections) / static_cast<double>(pass)));
            }
        }
        // gc::stats() takes no console, so the figures are read here, before the fresh runs below
        // start heaps of their own. The console ends with this block, and both results are needed
        // after it.
        stats = gc::stats();
        serial = console->serial();
    }
    const double wall = secondsSince(start);

    // Each checkpoint against a fresh run that starts at the same frame.
    unsigned equal = 0;
    for (std::size_t k = 0; k < at.size(); ++k) {
        // Passes count from 1 and frames from 0: pass 1,000 shows frame 999, so the fresh run
        // starts at 999 and needs a single pass to draw the same picture.
        const auto frame = static_cast<std::int32_t>(at[k] - 1);
        auto fresh = desktopConsole(0, false, frame, [frame](State& s) { resumeAtFrame(s, frame); });
        if (!fresh->runPass({})) {
            std::fprintf(stderr, "soak: the fresh run at frame %d halted\n", frame);
            return 1;
        }
        // The time text is compared too, as both panels come from the desktop board with the same
        // stepped clock.
        const std::string d = difference(saved[k], panelOf(*fresh), false);
        if (d.empty()) ++equal;
        else std::fprintf(stderr, "soak: pass %llu differs from a fresh run at frame %d: %s\n",
                          static_cast<unsigned long long>(at[k]), frame, d.c_str());
    }

    // The distance between the lowest and highest sample, not end minus start, so a rise that
    // falls back later counts as well. Samples from 10,240 to 10,900 KB give 660, within the
    // default bound of 1,024.
    const std::uint64_t growth = rssMax - rssMin;
    std::printf("desktop soak: %llu frames in %.1f s (%.0f frames/s)\n", static_cast<unsigned long long>(o.frames), wall,
                static_cast<double>(o.frames) / wall);
    std::printf("  process memory (RSS): %llu KB at start; %llu..%llu KB after frame %llu (spread %llu KB, bound %llu KB)\n",
                static_cast<unsigned long long>(rssStart), static_cast<unsigned long long>(rssMin),
                static_cast<unsigned long long>(rssMax), static_cast<unsigned long long>(warmUp),
                static_cast<unsigned long long>(growth), static_cast<unsigned long long>(o.memoryBoundKb));
    std::printf("  collector heap: %zu B; high-water mark %zu B in blocks, %zu B live after a collection\n", stats.heapBytes,
                stats.peakUsedBytes, stats.peakLiveBytes);
    std::printf("  collections: %u (%.3f per frame), allocations %u (%.1f per frame)\n", stats.collections,
                static_cast<double>(stats.collections) / static_cast<double>(o.frames), stats.allocations,
                static_cast<double>(stats.allocations) / static_cast<double>(o.frames));
    std::printf("  checkpoints equal to a fresh run started at the same frame: %u of %zu\n", equal, at.size());
    std::printf("  serial output: %s\n", serial.empty() ? "none" : serial.c_str());
    // Needs all three: each checkpoint equal, the spread at or under the bound, and an empty
    // serial port, as the console writes its fault text there.
    const bool ok = equal == at.size() && growth <= o.memoryBoundKb && serial.empty();
    std::printf("  %s\n", ok ? "PASS" : "FAIL");
    return ok ? 0 : 1;
}

// --------------------------------------------------------------- emulator

// The collector's counts start again at each restart: adds them up.
class CountsOverRestarts {
public:
    // A drop in the allocation count is the sign of a restart, and the totals of the start that
    // ended are then put aside. Samples of 500, 900, 40 and 100 bank 900 at the third and end at
    // 1,000. Sample after each pass: with long gaps a new start could climb past the old count
    // unnoticed.
    void sample(const gc::Stats& s) {
        if (s.allocations < last_.allocations) done_.allocations += last_.allocations, done_.collections += last_.collections;
        last_ = s;
        // The peak starts again too, so the largest one seen is kept apart from the sums.
        if (s.peakLiveBytes > peakLive_) peakLive_ = s.peakLiveBytes;
    }
    std::uint64_t collections() const { return done_.collections + last_.collections; }
    std::uint64_t allocations() const { return done_.allocations + last_.allocations; }
    std::size_t peakLive() const { return peakLive_; }

private:
    // Totals of the starts that have ended; last_ holds the running one, and the getters add the
    // two.
    struct {
        std::uint64_t collections = 0, allocations = 0;
    } done_;
    gc::Stats last_;
    std::size_t peakLive_ = 0;
};


// Figures taken from the emulated chip's memory. The two flags tell a real zero from an image that
// lacks the symbols.
struct FirmwareFigures {
    std::uint32_t stackBytes = 0;  // the stack region
    std::uint32_t stackUsed = 0;   // from the top to the lowest word no longer painted
    bool stackKnown = false;
    gc::Stats heap;                // as 32-bit words in RAM
    bool heapKnown = false;
};

// Looks up addresses in the image's symbol table and reads the words there, so the firmware needs
// no reporting code and its timing is not disturbed.
FirmwareFigures readFigures(const emu::EmuConsole& console) {
    FirmwareFigures f;
    const emu::Machine& m = console.machine();
    const emu::SymbolTable& symbols = m.image().symbols;
    const auto limit = symbols.find("__stack_limit");
    const auto top = symbols.find("__stack_top");
    if (limit && top && *top > *limit) {
        f.stackKnown = true;
        f.stackBytes = *top - *limit;
        // The stack grows down, so the scan goes up from the lowest address and stops at the first
        // word that has lost its paint. In a stack of 3,072 bytes with the lowest 2,300 still
        // painted, 772 were used. Words stay overwritten after a return, which makes this a
        // high-water mark and not the present depth.
        std::uint32_t a = *limit;
        while (a < *top && m.readWord(a) == 0x57AC'57ACu) a += 4;
        f.stackUsed = *top - a;
    }
    // The C++ linker name of gc::heapStats; renaming or moving that variable makes the heap
    // figures unknown.
    if (const auto stats = symbols.find("_ZN2gc9heapStatsE")) {
        f.heapKnown = true;
        const std::uint32_t s = *stats;
        // Fields are read one by one, 4 bytes apart, because the chip's words are 32 bits and this
        // machine's sizes may be wider. The offsets must follow the field order of the firmware's
        // structure: a field added or moved there has to be moved here as well.
        f.heap.heapBytes = m.readWord(s);
        f.heap.usedBytes = m.readWord(s + 4);
        f.heap.allocations = m.readWord(s + 8);
        f.heap.collections = m.readWord(s + 12);
        f.heap.freedObjects = m.readWord(s + 16);
        f.heap.peakUsedBytes = m.readWord(s + 20);
        f.heap.peakLiveBytes = m.readWord(s + 24);
    }
    return f;
}

// Prints the reason itself when it returns nothing, so callers only have to exit with status 2.
std::optional<emu::FirmwareImage> load(const std::string& path) {
    emu::LoadResult r = emu::loadFirmware(path, {});
    if (!r.image) {
        std::fprintf(stderr, "soak: %s\n", r.error.c_str());
        return std::nullopt;
    }
    if (!r.image->fromElf) {
        std::fprintf(stderr, "soak: %s: an ELF image is needed (its symbols count the passes)\n", path.c_str());
        return std::nullopt;
    }
    return std::move(r.image);
}

// What one run beside the desktop build gave. An empty stop means that neither console stopped
// early; otherwise passes holds the number completed before it.
struct EmulatorOutcome {
    std::uint64_t passes = 0;
    std::uint64_t differing = 0;
    std::string firstDifference;
    std::string stop;  // why the emulated console stopped, if it did
    std::string serial;
    std::size_t hardFaults = 0;
    double wall = 0;
    double deviceSeconds = 0;
    FirmwareFigures figures;     // at the end
    // Kept over the whole run, as is stackUsedMax below, because a restart sets back what figures
    // can show at the end.
    CountsOverRestarts counts;   // over every start of the run
    std::uint32_t stackUsedMax = 0;
};

// The firmware beside the desktop build (normal heap, no torture), pass by
// pass with the same buttons, every panel compared but for the time text.
EmulatorOutcome runBeside(const emu::FirmwareImage& image, std::uint64_t frames, const sim::PressScript* press,
                          const char* what) {
    EmulatorOutcome out;
    const auto start = Clock::now();
    emu::EmuConsole emulated(image, {});
    auto desktop = desktopConsole(0, false);
    Progress progress(what);
    for (std::uint64_t pass = 1; pass <= frames; ++pass) {
        // A null script means no buttons at all. Both consoles get the same levels in the same
        // pass, otherwise their panels would drift apart.
        const sim::Buttons b = press != nullptr ? press->at(pass) : sim::Buttons{};
        if (!emulated.runPass(b)) {
            out.stop = emulated.stopMessage();
            // Leaves the loop and not the function, so the serial text, faults and figures up to
            // the stop are still collected.
            break;
        }
        if (!desktop->runPass(b)) {
            out.stop = "the desktop console halted";
            break;
        }
        ++out.passes;
        const std::string d = difference(panelOf(emulated), panelOf(*desktop), true);
        // The text of the first difference alone is kept; later ones only raise the count.
        if (!d.empty() && out.differing++ == 0) out.firstDifference = "pass " + std::to_string(pass) + ": " + d;
        // Read on each pass and not just at the end: sample() must see the counts on both sides of
        // a restart, and start-up paints the stack afresh, which wipes out the earlier high-water
        // mark.
        const FirmwareFigures f = readFigures(emulated);
        out.counts.sample(f.heap);
        out.stackUsedMax = std::max(out.stackUsedMax, f.stackUsed);
        if (pass % 100 == 0 || pass == frames) {
            progress.show(pass, frames,
                          fmt("stack high-water %.0f B, heap peak live %.0f B, ", out.stackUsedMax,
                              static_cast<double>(out.counts.peakLive())) +
                              fmt("%.0f differing passes", static_cast<double>(out.differing)));
        }
    }
    out.serial = emulated.serial();
    out.hardFaults = emulated.machine().hardFaults().size();
    out.deviceSeconds = static_cast<double>(emulated.machine().timeNs()) / 1e9;
    out.figures = readFigures(emulated);
    out.wall = secondsSince(start);
    return out;
}

bool reportEmulated(const char* title, const std::string& path, std::uint64_t frames, const EmulatorOutcome& e) {
    std::printf("%s: %s, %llu of %llu frames in %.1f s (%.1f s of device time)\n", title, path.c_str(),
                static_cast<unsigned long long>(e.passes), static_cast<unsigned long long>(frames), e.wall,
                e.deviceSeconds);
    if (!e.stop.empty()) std::printf("  stopped: %s\n", e.stop.c_str());
    std::printf("  fault lines on the serial port: %s; HardFaults: %zu\n", e.serial.empty() ? "none" : e.serial.c_str(),
                e.hardFaults);
    const FirmwareFigures& f = e.figures;
    if (f.stackKnown)
        std::printf("  stack high-water mark: %u of %u B (painted stack)\n", e.stackUsedMax, f.stackBytes);
    else
        std::printf("  stack high-water mark: unknown (no __stack_limit/__stack_top symbols)\n");
    if (f.heapKnown)
        std::printf("  collector heap: %zu B; high-water mark %zu B in blocks, %zu B live after a collection; "
                    "%llu collections (%.3f per frame), %llu allocations\n",
                    f.heap.heapBytes, f.heap.peakUsedBytes, e.counts.peakLive(),
                    static_cast<unsigned long long>(e.counts.collections()),
                    e.passes != 0 ? static_cast<double>(e.counts.collections()) / static_cast<double>(e.passes) : 0.0,
                    static_cast<unsigned long long>(e.counts.allocations()));
    std::printf("  panels equal to the desktop build's (time text aside): %llu of %llu%s%s\n",
                static_cast<unsigned long long>(e.passes - e.differing), static_cast<unsigned long long>(e.passes),
                e.firstDifference.empty() ? "" : "; ", e.firstDifference.c_str());
    // The stack has to be measurable and must not be used up: 3,068 of 3,072 bytes pass, while
    // 3,072 fails, since the lowest word was then written and the real depth may be greater.
    // Missing heap symbols don't fail the run.
    const bool ok = e.stop.empty() && e.passes == frames && e.differing == 0 && e.serial.empty() && e.hardFaults == 0 &&
                    f.stackKnown && e.stackUsedMax < f.stackBytes;
    std::printf("  %s\n", ok ? "PASS" : "FAIL");
    return ok;
}

// Returns 2 for an image that can't be used and 1 for a run that failed, matching the exit
// statuses of the program.
int runEmulator(const std::string& path, std::uint64_t frames) {
    const auto image = load(path);
    if (!image) return 2;
    const EmulatorOutcome e = runBeside(*image, frames, nullptr, "emulator soak");
    return reportEmulated("emulator soak", path, frames, e) ? 0 : 1;
}

// ---------------------------------------------------------------- torture

struct DesktopRun {
    // One hash per completed pass, so entry i belongs to pass i + 1 and two runs can be compared
    // entry by entry.
    std::vector<std::uint64_t> hashes;
    std::string serial;
    bool halted = false;
    std::uint64_t passes = 0;
    gc::Stats stats;                 // since the last start of the console
    std::uint64_t collections = 0;   // over every start of the run
    std::uint64_t allocations = 0;
    std::size_t peakLive = 0;
    double wall = 0;
};


// Each call makes a new console and feeds it the script by pass number, so runs that differ only
// in heap size or collector mode should give the same list of hashes. A halt ends the run early
// but still fills in the figures.
DesktopRun runDesktopScripted(std::size_t heapBytes, bool torture, std::uint64_t frames, const sim::PressScript& press) {
    DesktopRun r;
    const auto start = Clock::now();
    auto console = desktopConsole(heapBytes, torture);
    CountsOverRestarts counts;
    for (std::uint64_t pass = 1; pass <= frames; ++pass) {
        if (!console->runPass(press.at(pass))) {
            r.halted = true;
            break;
        }
        counts.sample(gc::stats());
        r.hashes.push_back(hashOf(*console));
        ++r.passes;
    }
    // These cover only the last start, as the script can restart the console; the sums over all
    // starts come from counts.
    r.stats = gc::stats();
    r.collections = counts.collections();
    r.allocations = counts.allocations();
    r.peakLive = counts.peakLive();
    r.serial = console->serial();
    r.wall = secondsSince(start);
    return r;
}

// Passes whose panel differs from the reference run's.
std::uint64_t differingPasses(const DesktopRun& run, const DesktopRun& reference) {
    // Compares only the passes both runs completed: a run that halted after 400 of 1,000 is judged
    // on 400 here. goodRun() catches the missing ones by its check of passes.
    std::uint64_t n = 0;
    for (std::size_t i = 0; i < run.hashes.size() && i < reference.hashes.size(); ++i) n += run.hashes[i] != reference.hashes[i];
    return n;
}

// A reference may be passed as its own run. The panel comparison is then trivially equal, and what
// remains is that it completed each pass without halting or writing to the serial port.
bool goodRun(const DesktopRun& run, const DesktopRun& reference, std::uint64_t frames) {
    return !run.halted && run.passes == frames && run.serial.empty() && differingPasses(run, reference) == 0;
}

sim::PressScript tortureScript() {
    std::string error;
    // The result is used without a test because the script is a constant of this program; an edit
    // of torturePresses must keep to the form the parser accepts.
    return *sim::PressScript::parse(torturePresses, error);
}

bool reportDesktop(const char* mode, const DesktopRun& run, const DesktopRun& reference, std::uint64_t frames) {
    const bool ok = goodRun(run, reference, frames);
    std::printf("desktop, %s: %llu of %llu frames in %.2f s; heap %zu B, %llu collections (%.2f per frame), "
                "%llu allocations, peak live %zu B; panels differing from the normal run: %llu; serial: %s; %s\n",
                mode, static_cast<unsigned long long>(run.passes), static_cast<unsigned long long>(frames), run.wall,
                run.stats.heapBytes, static_cast<unsigned long long>(run.collections),
                run.passes != 0 ? static_cast<double>(run.collections) / static_cast<double>(run.passes) : 0.0,
                static_cast<unsigned long long>(run.allocations), run.peakLive,
                static_cast<unsigned long long>(differingPasses(run, reference)),
                run.serial.empty() ? "none" : run.serial.c_str(), ok ? "PASS" : "FAIL");
    return ok;
}

// A small heap of 0 or an empty image path leaves that run out.
struct TortureOptions {
    std::uint64_t frames = 1000;
    std::size_t smallHeap = 0;
    std::string firmware, firmwareTorture, firmwareSmallHeap;
};

int runTorture(const TortureOptions& o) {
    const sim::PressScript press = tortureScript();
    std::printf("buttons: %s\n", torturePresses);
    const DesktopRun normal = runDesktopScripted(0, false, o.frames, press);
    bool ok = reportDesktop("normal", normal, normal, o.frames);
    // The report stands before "&& ok" so that it runs and prints even after an earlier failure;
    // the other way round, the first failure would silence the rest.
    ok = reportDesktop("a collection before every allocation", runDesktopScripted(0, true, o.frames, press), normal, o.frames) && ok;
    if (o.smallHeap != 0) {
        const std::string mode = "heap of " + std::to_string(o.smallHeap) + " B";
        ok = reportDesktop(mode.c_str(), runDesktopScripted(o.smallHeap, false, o.frames, press), normal, o.frames) && ok;
    }
    struct Image {
        const char* title;
        // A reference to the string in the options, which outlive the loop.
        const std::string& path;
    };
    for (const Image& i : {Image{"firmware, normal", o.firmware},
                           Image{"firmware, a collection before every allocation", o.firmwareTorture},
                           Image{"firmware, small heap", o.firmwareSmallHeap}}) {
        if (i.path.empty()) continue;
        const auto image = load(i.path);
        // Stops the whole command with status 2, even when the runs before it passed.
        if (!image) return 2;
        ok = reportEmulated(i.title, i.path, o.frames, runBeside(*image, o.frames, &press, i.title)) && ok;
    }
    std::printf("%s\n", ok ? "PASS" : "FAIL");
    return ok ? 0 : 1;
}

int runSmallestHeap(std::uint64_t frames) {
    const sim::PressScript press = tortureScript();
    const DesktopRun normal = runDesktopScripted(0, false, frames, press);
    // The normal run is the measure for each trial, so a bad one would make the search
    // meaningless.
    if (!goodRun(normal, normal, frames)) {
        std::fprintf(stderr, "soak: the normal run fails\n");
        return 1;
    }
    // Each trial is a complete run from the start, so the cost of the search is the number of
    // trials times frames.
    auto works = [&](std::size_t bytes) { return goodRun(runDesktopScripted(bytes, false, frames, press), normal, frames); };
    // Bisect over multiples of 8 bytes: lo fails, hi works.
    std::size_t lo = 256, hi = normal.stats.heapBytes + normal.stats.heapBytes / 64 + 64;
    if (works(lo)) {
        std::printf("smallest desktop heap: %zu B or less\n", lo);
        return 0;
    }
    while (hi - lo > 8) {
        // Rounded down to a multiple of 8: from 256 and 16,704 the first trial is 8,480.
        const std::size_t mid = (lo + (hi - lo) / 2) & ~std::size_t{7};
        // Rounding can bring mid back to lo: 256 and 265 give 260, then 256. Without this test the
        // loop would repeat that trial forever.
        if (mid <= lo || mid >= hi) break;
        (works(mid) ? hi : lo) = mid;
        std::fprintf(stderr, "  heap %zu..%zu B\n", lo, hi);
    }
    // Run once more because the trials keep only a yes or no, and the report needs the figures of
    // the chosen size.
    const DesktopRun smallest = runDesktopScripted(hi, false, frames, press);
    // One step smaller, to show in the report how the demo fails there: by halting, with its
    // serial text, or by a panel that differs.
    const DesktopRun below = runDesktopScripted(hi - 8, false, frames, press);
    std::printf("smallest desktop heap that runs %llu frames (buttons %s) with every panel as in a normal run: %zu B "
                "(%zu B for the blocks, the rest the block-start bitmap); %zu B: %s\n",
                static_cast<unsigned long long>(frames), torturePresses, hi, smallest.stats.heapBytes, hi - 8,
                below.halted ? ("halts: " + below.serial).c_str() : (goodRun(below, normal, frames) ? "runs too" : "differs"));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    cmdline::App app{"soak: long runs of the demo on the desktop build and the emulator, with figures"};
    app.requireSubcommands(1);

    DesktopOptions desktop;
    cmdline::App& d = app.subcommand("desktop", "Run the desktop build for many frames");
    // The limit of 2^31 frames keeps the last frame number, 2^31 - 1, within the 32-bit signed
    // frame counter that the fresh runs start from.
    d.option("--frames", desktop.frames, "Frames to run").check(cmdline::range(std::uint64_t{1}, std::uint64_t{1} << 31)).showDefault();
    d.option("--checkpoints", desktop.checkpoints, "Panels compared with a fresh run started at the same frame")
        .check(cmdline::range(1u, 1000u))
        .showDefault();
    d.option("--memory-bound", desktop.memoryBoundKb, "Allowed spread of process memory after frame 1000, in KB")
        .check(sim::wholeNumber(0, std::numeric_limits<std::uint64_t>::max()))
        .showDefault();

    std::string firmware = CROSSFADE_FIRMWARE_ELF;
    std::uint64_t emuFrames = 10'000;
    cmdline::App& e = app.subcommand("emulator", "Run the firmware on the emulator beside the desktop build");
    e.option("--frames", emuFrames, "Frames to run").check(cmdline::range(std::uint64_t{1}, std::uint64_t{1} << 31)).showDefault();
    e.option("--firmware", firmware, "Firmware image (ELF)").showDefault();

    TortureOptions torture;
    torture.firmware = CROSSFADE_FIRMWARE_ELF;
    torture.firmwareTorture = CROSSFADE_FIRMWARE_GC_TORTURE_ELF;
    torture.firmwareSmallHeap = CROSSFADE_FIRMWARE_SMALL_HEAP_ELF;
    bool noFirmware = false;
    cmdline::App& t = app.subcommand("torture", "The collector under stress, against a normal run");
    t.option("--frames", torture.frames, "Frames per run").check(cmdline::range(std::uint64_t{1}, std::uint64_t{1} << 31)).showDefault();
    t.option("--heap", torture.smallHeap, "Desktop heap for the small-heap run, in bytes (0: none)")
        .check(cmdline::range(std::size_t{0}, std::size_t{1} << 26));
    t.option("--firmware", torture.firmware, "Firmware image (ELF)").showDefault();
    t.option("--firmware-gc-torture", torture.firmwareTorture, "Firmware built to collect before every allocation")
        .showDefault();
    t.option("--firmware-small-heap", torture.firmwareSmallHeap, "Firmware built with the smallest heap")
        .showDefault();
    t.flag("--no-firmware", noFirmware, "No firmware runs but those whose image is given");

    std::uint64_t smallestFrames = 1000;
    cmdline::App& s = app.subcommand("smallest-heap", "Find the smallest desktop heap that runs the demo as normal");
    s.option("--frames", smallestFrames, "Frames per trial").check(cmdline::range(std::uint64_t{1}, std::uint64_t{1} << 31)).showDefault();

    // Holds a value when the program should end at once with that status; otherwise the options
    // above are filled in and the run goes on.
    if (const auto status = sim::parseCommandLine(app, argc, argv, "soak")) return *status;
    // Collects one status from the four commands so that the output check below sees each of them.
    // Lost output turns 0 into 1 but leaves a 1 or 2 as it is.
    const int status = [&] {
        if (d.given()) return runDesktop(desktop);
        if (e.given()) {
            // The built-in path may be empty. This command has nothing to do without an image,
            // whereas torture just skips an empty one.
            if (firmware.empty()) {
                std::fprintf(stderr, "soak: no firmware image was built (arm-none-eabi-gcc missing); give --firmware\n");
                return 2;
            }
            return runEmulator(firmware, emuFrames);
        }
        if (t.given()) {
            // Clears only the built-in paths, so --no-firmware together with --firmware still runs
            // the image named there and leaves out the other two.
            if (noFirmware && !t.count("--firmware")) torture.firmware.clear();
            if (noFirmware && !t.count("--firmware-gc-torture")) torture.firmwareTorture.clear();
            if (noFirmware && !t.count("--firmware-small-heap")) torture.firmwareSmallHeap.clear();
            return runTorture(torture);
        }
        // Needs no test of its own: a subcommand is required, and the other three have been ruled
        // out.
        return runSmallestHeap(smallestFrames);
    }();
    // The figures go to standard output: a run whose figures were lost fails.
    return files::standardStreamsWritten("soak") || status != 0 ? status : 1;
}

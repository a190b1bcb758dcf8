/*
 * Opens firmware images and snapshots from bytes and runs them pass by pass for the web page. A
 * new console is built and checked in local variables and replaces the running one only when it is
 * ready, so a refused file leaves the old run going. The console and its image are kept together,
 * since snapshots and profiler changes build another console from the same image. Each completed
 * pass feeds the pass profile, which is cleared whenever the machine is replaced.
 */
#include "chip_session.hpp"

#include "boards/common/device_frame.hpp"
#include "emu/debug/snapshot_format.hpp"

namespace emu::web {

// Speed and wall limit keep their default of 0, so the console neither waits nor limits host time;
// the limit on a pass's device time still applies.
std::unique_ptr<EmuConsole> ChipSession::makeConsole(const FirmwareImage& image, bool profile) const {
    EmuConsole::Options options;
    options.machine.profile = profile;
    // Warnings and fault reports are in the stop message and the serial
    // output; the page has no log.
    options.machine.logOut = [](const std::string&) {};
    return std::make_unique<EmuConsole>(image, options);
}

ChipSession::Kind ChipSession::open(std::span<const std::uint8_t> bytes, const std::string& fileName) {
    message_.clear();
    if (debug::looksLikeSnapshot(bytes)) return openSnapshot(bytes, fileName);
    return openImage(bytes, fileName);
}

ChipSession::Kind ChipSession::openImage(std::span<const std::uint8_t> bytes, const std::string& fileName) {
    if (bytes.size() > maxFileBytes) {
        message_ = fileName + ": larger than " + std::to_string(maxFileBytes / (1024 * 1024)) + " MB, not a firmware image";
        return Kind::refused;
    }
    LoadResult loaded = loadFirmware(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), fileName, {});
    if (!loaded.image) {
        message_ = loaded.error;
        return Kind::refused;
    }
    auto image = std::make_unique<FirmwareImage>(std::move(*loaded.image));
    auto console = makeConsole(*image, profiling_);
    if (!console->machine().setupError().empty()) {
        message_ = fileName + ": " + console->machine().setupError();
        return Kind::refused;
    }
    // Loader warnings are joined one per line, so message_ can hold text even though the image was
    // accepted.
    for (const std::string& w : loaded.warnings) message_ += (message_.empty() ? "" : "\n") + w;
    // The old console goes before the image it was built from. Moving the pointer leaves the new
    // image at the same address, so references to it stay good.
    console_ = std::move(console);
    image_ = std::move(image);
    imageName_ = fileName;
    timedPasses_ = 0;
    lastPassCycles_ = 0;
    passProfile_.clear();
    return Kind::image;
}

ChipSession::Kind ChipSession::openSnapshot(std::span<const std::uint8_t> bytes, const std::string& fileName) {
    if (!image_) {
        message_ = fileName + ": a snapshot loads into the image it was saved from; no image is running";
        return Kind::refused;
    }
    debug::Sections sections;
    std::string why;
    auto console = makeConsole(*image_, profiling_);
    // Either step can fail and fill why. Only the new console has been touched by then.
    if (!debug::decodeSnapshot(bytes, sections, why) || !console->machine().loadState(sections, why)) {
        message_ = fileName + ": " + why;
        return Kind::refused;
    }
    console_ = std::move(console);
    timedPasses_ = 0;
    lastPassCycles_ = 0;
    passProfile_.clear();
    return Kind::snapshot;
}

bool ChipSession::byAddress() const { return image_ == nullptr || image_->symbols.functions().empty(); }

bool ChipSession::runPass(const sim::Buttons& buttons) {
    if (halted()) return false;
    Machine& m = console_->machine();
    const std::uint64_t before = m.cycles();
    bool ran;
    if (m.countsPasses()) {
        ran = console_->runPass(buttons);
    } else {
        // One frame period of device time (to the ms: the console's time limit).
        const std::uint64_t untilMs = (m.timeNs() + device::framePeriodNs) / 1'000'000;
        // The target is cut to whole milliseconds: at 10.0 ms with a period of 16.7 ms it would be
        // 26 ms. The next pass starts from the machine's actual time, so the cut does not add up.
        ran = console_->runUntilMs(untilMs, buttons);
        if (ran) ++timedPasses_;
    }
    // Taken even when the console stopped during the pass, so it then holds the cycles of the
    // unfinished part.
    lastPassCycles_ = m.cycles() - before;
    if (ran && m.profiler() != nullptr) passProfile_.onPassEnd(*m.profiler(), byAddress());
    return ran;
}

std::uint64_t ChipSession::passes() const {
    if (!console_) return 0;
    return console_->machine().countsPasses() ? console_->passes() : timedPasses_;
}

// Two system resets give 3, and no console gives 0.
std::uint64_t ChipSession::starts() const { return console_ ? 1 + console_->machine().systemResets() : 0; }

std::vector<std::uint8_t> ChipSession::saveSnapshot() const {
    if (!console_) return {};
    Machine::StateSections sections;
    console_->machine().saveState(sections);
    return debug::encodeSnapshot(sections);
}

bool ChipSession::setProfiling(bool on) {
    if (on == profiling_) return true;
    // The baselines in the profile belong to the old machine's profiler and do not fit the next
    // one.
    passProfile_.clear();
    // A stopped machine is not run again; the setting applies to the next one.
    if (!halted()) {
        Machine::StateSections sections;
        console_->machine().saveState(sections);
        auto console = makeConsole(*image_, on);
        std::string why;
        if (!console->machine().loadState(sections, why)) {
            message_ = "the profiler could not be turned " + std::string(on ? "on" : "off") + ": " + why;
            return false;
        }
        console_ = std::move(console);
    }
    // Also set when nothing runs, so that the next image or snapshot is opened with this setting.
    profiling_ = on;
    return true;
}

}  // namespace emu::web

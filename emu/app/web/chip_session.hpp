#pragma once
// The emulated chip as the web page's console: one firmware image (ELF or
// raw .bin) or a snapshot of one opened from bytes, run pass by pass with
// the buttons held, and read back (panel, serial output, device time,
// cycles, the profile of the last passes).
//
// A pass is what the command line's --dump counts: the firmware's frame
// loop up to the entry of its pass function. An image without that symbol
// (a raw .bin) runs one frame period of device time per pass instead.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "boards/common/console.hpp"
#include "emu/app/emu_console.hpp"
#include "emu/image/firmware_image.hpp"
#include "pass_profile.hpp"

namespace emu::web {

class ChipSession {
public:
    // Passes whose profile is kept.
    static constexpr std::size_t profilePasses = 1000;

    enum class Kind : std::uint8_t { refused, image, snapshot };
    // Opens an image or a snapshot of the running image, told apart by
    // content. Refused: message() says why (the loader's or the snapshot
    // reader's reason, after the file name) and what ran before runs on.
    Kind open(std::span<const std::uint8_t> bytes, const std::string& fileName);
    const std::string& message() const { return message_; }

    // One pass with the buttons held; false once the console has stopped
    // (or before an image was opened).
    bool runPass(const sim::Buttons& buttons);

    bool hasImage() const { return console_ != nullptr; }
    const model::LcdController* lcd() const { return console_ ? &console_->lcd() : nullptr; }
    std::uint64_t passes() const;
    // Power-ons of the running image: the first and every system reset.
    std::uint64_t starts() const;
    // Device time since the last reset, in ms (the status line's clock).
    std::uint64_t timeMs() const { return console_ ? console_->timeMs() : 0; }
    std::uint64_t cycles() const { return console_ ? console_->machine().cycles() : 0; }
    std::uint64_t lastPassCycles() const { return lastPassCycles_; }
    bool halted() const { return console_ == nullptr || console_->stopped(); }
    // Why it stopped (empty while it runs).
    std::string stopMessage() const { return console_ ? console_->stopMessage() : "no image opened"; }
    std::string serial() const { return console_ ? console_->serial() : std::string(); }
    const std::string& imageName() const { return imageName_; }

    // The machine in the command line's snapshot format (empty without one).
    std::vector<std::uint8_t> saveSnapshot() const;

    // Turns the profiler on or off. The machine is made again with or
    // without it and goes on from a snapshot of itself, so the run is the
    // same either way (the profiler costs time only when on). False, with
    // message(), when the machine could not be moved over.
    bool setProfiling(bool on);
    bool profiling() const { return profiling_; }
    // The top `count` functions by cycles over the last `passes` passes
    // while profiling (block addresses for an image without symbols).
    std::vector<PassProfile::Row> profile(std::size_t passes, std::size_t count) const {
        return passProfile_.top(passes, count);
    }

private:
    std::unique_ptr<EmuConsole> makeConsole(const FirmwareImage& image, bool profile) const;
    Kind openImage(std::span<const std::uint8_t> bytes, const std::string& fileName);
    Kind openSnapshot(std::span<const std::uint8_t> bytes, const std::string& fileName);
    bool byAddress() const;

    std::unique_ptr<FirmwareImage> image_;
    std::unique_ptr<EmuConsole> console_;
    std::string imageName_;
    std::string message_;
    bool profiling_ = false;
    std::uint64_t timedPasses_ = 0;  // passes of an image without the pass symbol
    std::uint64_t lastPassCycles_ = 0;
    PassProfile passProfile_{profilePasses};
};

}  // namespace emu::web

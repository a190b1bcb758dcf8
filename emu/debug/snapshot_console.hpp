#pragma once
// The emulated console that saves a snapshot of its machine once: after a
// given pass of the run, or when the machine's cycle count reaches a given
// cycle (inside a pass; the pass then runs on).
#include <cstdint>
#include <string>

#include "boards/common/console.hpp"
#include "emu/app/emu_console.hpp"

namespace emu::debug {

class SnapshotConsole final : public sim::Console {
public:
    struct Options {
        std::string path;
        std::uint64_t afterPass = 0;  // the pass of this run, from 1; 0: use atCycle
        std::uint64_t atCycle = 0;    // cycles since power-on
    };

    SnapshotConsole(sim::Console& front, EmuConsole& console, Options options)
        : front_(front), console_(console), options_(std::move(options)) {}

    bool runPass(const sim::Buttons& buttons) override;
    const model::LcdController& lcd() const override { return front_.lcd(); }
    std::uint64_t passes() const override { return front_.passes(); }
    std::uint64_t timeMs() const override { return front_.timeMs(); }
    std::string serial() const override { return front_.serial(); }
    std::string failure() const override { return error_.empty() ? front_.failure() : error_; }

    bool saved() const { return saved_; }
    // Why the run stopped here (the snapshot could not be written), or empty.
    const std::string& error() const { return error_; }

private:
    bool save();

    sim::Console& front_;  // the console passes run through (it may be the debugger's)
    EmuConsole& console_;
    Options options_;
    std::uint64_t passes_ = 0;
    bool saved_ = false;
    std::string error_;
};

}  // namespace emu::debug

#pragma once
// The window's snapshot keys on the emulated console: the whole machine
// saved to one file and loaded back from it (snapshot_file.hpp), between
// passes. A file that is refused (absent, damaged, of another image) leaves
// the machine as it was: the load is tried on a scratch machine first.
#include <string>

#include "emu_console.hpp"
#include "state_slot.hpp"

namespace emu {

class SnapshotSlot final : public sim::StateSlot {
public:
    SnapshotSlot(EmuConsole& console, std::string path) : console_(console), path_(std::move(path)) {}

    bool save(std::string& message) override;
    bool load(std::string& message) override;
    const std::string& path() const { return path_; }

private:
    EmuConsole& console_;
    std::string path_;
};

}  // namespace emu

/*
 * Saves and loads the console's machine at one path and words the outcome for the caller. Both
 * methods replace message on success and on failure alike.
 */
#include "snapshot_slot.hpp"

#include "snapshot_file.hpp"

namespace emu {
namespace {

std::string atPass(const Machine& m) { return " (after pass " + std::to_string(m.passes()) + ")"; }

}  // namespace

bool SnapshotSlot::save(std::string& message) {
    std::string error;
    if (!debug::saveSnapshot(console_.machine(), path_, error)) {
        message = "snapshot not saved: " + error;
        return false;
    }
    message = "saved a snapshot to " + path_ + atPass(console_.machine());
    return true;
}

bool SnapshotSlot::load(std::string& message) {
    std::string error;
    if (!debug::loadSnapshot(console_.machine(), path_, error)) {
        message = "snapshot not loaded, the run goes on as it was: " + error;
        return false;
    }
    // atPass reads the machine after the load, so the message gives the pass count it has then.
    message = "loaded the snapshot " + path_ + atPass(console_.machine());
    return true;
}

}  // namespace emu

#include "snapshot_console.hpp"

#include "snapshot_file.hpp"

namespace emu::debug {

bool SnapshotConsole::save() {
    saved_ = true;
    if (saveSnapshot(console_.machine(), options_.path, error_)) return true;
    error_ = "--save-state: " + error_;
    return false;
}

bool SnapshotConsole::runPass(const sim::Buttons& buttons) {
    if (!error_.empty()) return false;
    Machine& m = console_.machine();
    if (!saved_ && options_.afterPass == 0 && !console_.stopped()) {
        // Up to the cycle, unless the pass ends first; the state is taken
        // between two blocks, where a run can go on from.
        m.setButtons(buttons);
        while (m.cycles() < options_.atCycle) {
            const StopReason why = m.run(options_.atCycle);
            if (why == StopReason::passEnd) {
                ++passes_;
                return true;
            }
            if (why != StopReason::deadline) return front_.runPass(buttons);  // the console reports it
        }
        if (!save()) return false;
    }
    if (!front_.runPass(buttons)) return false;
    ++passes_;
    if (!saved_ && options_.afterPass != 0 && passes_ == options_.afterPass && !save()) return false;
    return true;
}

}  // namespace emu::debug

#pragma once
// A place a console's whole state can be saved to and loaded back from by a
// key of the window (the emulator has one; the desktop build does not). Both
// run between two passes. A load that is refused leaves the console as it was.
#include <string>

namespace sim {

class StateSlot {
public:
    virtual ~StateSlot() = default;
    // True when saved; message says where, or why not.
    virtual bool save(std::string& message) = 0;
    // True when loaded; message says from where, or why the console was
    // left as it was.
    virtual bool load(std::string& message) = 0;
};

}  // namespace sim

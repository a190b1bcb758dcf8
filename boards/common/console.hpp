#pragma once
// What a front-end drives: a console that runs passes of its frame loop,
// shows a 220 x 176 RGB565 panel and takes button levels. The desktop build
// and the emulated firmware both are one.
#include <cstdint>
#include <string>

#include "models/lcd/lcd_controller.hpp"

namespace sim {

// Button levels, one bit per button.
struct Buttons {
    bool a = false, b = false, reset = false, flash = false;
    friend bool operator==(const Buttons&, const Buttons&) = default;
};

class Console {
public:
    virtual ~Console() = default;
    // Runs one pass of the frame loop with the buttons held as given.
    // False once the console has stopped (halted after a fault).
    virtual bool runPass(const Buttons& buttons) = 0;
    // The LCD controller and its panel.
    virtual const model::LcdController& lcd() const = 0;
    // Passes run so far (since the console was made).
    virtual std::uint64_t passes() const = 0;
    // Console time in ms (the clock behind the status line).
    virtual std::uint64_t timeMs() const = 0;
    // What the console wrote to its serial port so far (the emulator keeps
    // the last 64 KiB; the whole output goes to its serial sink as sent).
    virtual std::string serial() const = 0;
    // Why runPass() returned false when the console did not halt (an output
    // the run writes could not be written, named in the message), or empty.
    virtual std::string failure() const { return {}; }
};

}  // namespace sim

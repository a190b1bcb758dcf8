#pragma once
// The desktop board's inline parts (see board.hpp): the LCD bus, each write
// to the controller model (and to a trace, when a test asks for one). No
// optional parts; code needs no placement.
#include <cstdint>
#include <vector>

#include "lcd_controller.hpp"

namespace host {

struct BusWrite {
    bool data;            // false: index write (CD low); true: data write
    std::uint16_t word;
    friend bool operator==(const BusWrite&, const BusWrite&) = default;
};

// The bus of one board. An LCD is attached by one holder at a time.
class Bus {
public:
    // Connects lcd to the bus. Throws std::logic_error when another LCD
    // holds the bus: two writers on one bus would mix their pictures.
    void attach(model::LcdController& lcd);
    // Disconnects lcd, if it is the one attached.
    void detach(const model::LcdController& lcd);
    model::LcdController* lcd() const { return lcd_; }
    // Trace of bus writes from now on (null to stop).
    void traceTo(std::vector<BusWrite>* trace) { trace_ = trace; }

    void index(std::uint16_t w) {
        if (trace_ != nullptr) trace_->push_back({false, w});
        if (lcd_ != nullptr) lcd_->writeIndex(w);
    }
    void data(std::uint16_t w) {
        if (trace_ != nullptr) trace_->push_back({true, w});
        if (lcd_ != nullptr) lcd_->writeData(w);
    }

private:
    model::LcdController* lcd_ = nullptr;
    std::vector<BusWrite>* trace_ = nullptr;
};

// The bus of the board the calling thread runs (see host_board.hpp); null
// when the thread runs none.
extern thread_local constinit Bus* threadBus;

}  // namespace host

#define BOARD_RAM_CODE

namespace board {

namespace has {
constexpr bool busDataRepeated = false;
constexpr bool busGlyph = false;
constexpr bool stackScan = false;
}  // namespace has

inline void busIndex(std::uint32_t word) {
    if (host::Bus* bus = host::threadBus) bus->index(static_cast<std::uint16_t>(word));
}

inline void busData(std::uint32_t word) {
    if (host::Bus* bus = host::threadBus) bus->data(static_cast<std::uint16_t>(word));
}

}  // namespace board

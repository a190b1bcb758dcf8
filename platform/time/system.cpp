#include "time/system.hpp"

#include "platform/board.hpp"

constinit volatile std::uint32_t System::ticks_ = 0;

std::int64_t System::millis() {
    for (;;) {
        const std::uint32_t before = ticks_;
        const std::uint32_t within = board::msIntoTick();
        const std::uint32_t after = ticks_;
        // A tick that fell between the reads makes `within` belong to either
        // count: read again.
        if (before == after) return static_cast<std::int64_t>(before) * tickMs + within;
    }
}

void System::tick() { ticks_ = ticks_ + 1; }

void System::begin() { ticks_ = 0; }

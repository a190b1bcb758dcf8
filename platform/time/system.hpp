#pragma once
// The millisecond clock: a 100 ms system tick plus the progress within it.
#include <cstdint>

class System {
public:
    static constexpr std::uint32_t tickMs = 100;

    // Milliseconds since start-up, 1 ms resolution. Read race-free against
    // the tick interrupt.
    static std::int64_t millis();

    // The tick interrupt: one more 100 ms tick.
    static void tick();
    // Start-up: the clock starts from 0.
    static void begin();

private:
    static volatile std::uint32_t ticks_;
};

#pragma once
// Controls of the desktop board: what the chip gets from its pins, timer and
// serial port, the desktop gets from here.
#include <csetjmp>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "board.hpp"

namespace host {

// Pin levels (true = high = button down).
void setPin(board::Pin pin, bool high);
bool pin(board::Pin pin);

// The clock behind System::millis(). Stepped: time moves only by advance(),
// so runs are reproducible. Real: time is the host's steady clock.
enum class ClockMode : std::uint8_t { stepped, real };
void setClock(ClockMode mode);
ClockMode clockMode();
// Moves stepped time on by ms (no effect on the real clock).
void advanceClock(std::uint32_t ms);
// Time since the last power-on, as the board's clock sees it.
std::uint64_t clockMs();
// Power-on: the clock starts again from 0.
void resetClock();

// Serial output: kept in a buffer, and echoed to stderr when asked.
const std::string& serialOutput();
void clearSerial();
void echoSerial(bool on);

// The heap the board gives the allocator. Takes effect at the next start-up.
void setHeapSize(std::size_t bytes);
std::size_t heapSize();

// The stack base the collector scans up to, per thread. Each thread that
// runs library code sets it at the top of its stack.
void setStackBase(const void* base);

// Where halt() and restart() go. A thread that runs library code installs a
// landing point; halt() and restart() jump there with haltCode or
// restartCode. Without one, halt() aborts the process.
constexpr int haltCode = 1;
constexpr int restartCode = 2;
void setLanding(std::jmp_buf* landing);
std::jmp_buf* landing();

// Runs fn with a landing point of its own; true when fn ended in halt().
bool runCatchingHalt(const std::function<void()>& fn);

// Hooks of the running console (set by HostConsole).
struct Hooks {
    std::function<void()> endOfPass;
    std::function<void(State&)> stateStarted;
    std::function<void()> enterLoader;
};
void setHooks(Hooks hooks);

}  // namespace host

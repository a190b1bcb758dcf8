#pragma once
// The desktop board: what the chip gets from its pins, timer, serial port,
// RAM and LCD bus, the desktop gets from one Board object. The board
// functions of board.hpp act on the board of the calling thread: a thread
// that runs library code first runs a board (UseBoard). A pass ends by
// parking that thread until the front-end asks for the next one
// (host_console.hpp).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>

#include "board.hpp"
#include "board_bus.hpp"
#include "model_board.hpp"

class State;

namespace host {

// The clock behind System::millis(). Stepped: time moves only by
// advanceClock(), so runs are reproducible. Real: the host's steady clock.
enum class ClockMode : std::uint8_t { stepped, real };

// How board::halt() and board::restart() leave the code that runs the
// library: these are thrown, and caught by whoever runs it (HostConsole,
// model::runCatchingHalt).
struct Halted {};
struct Restarted {};

// What the board hands to the console that runs it.
struct Hooks {
    std::function<void()> endOfPass;
    std::function<void(State&)> stateStarted;
    std::function<void()> enterLoader;
};

// The model board (model_board.hpp) with the desktop's clock, the stack of
// the thread that runs it, the console's hooks and the LCD bus.
class Board final : public model::Board {
public:
    Board();

    void setClock(ClockMode mode) { mode_ = mode; }
    ClockMode clockMode() const { return mode_; }
    // Moves stepped time on by ms (no effect on the real clock).
    void advanceClock(std::uint32_t ms) { steppedMs_ += ms; }
    // Time since the last power-on, as the board's clock sees it.
    std::uint64_t clockMs() const;
    // Power-on: the clock starts again from 0.
    void resetClock();

    // The top of the stack of the thread that runs the library: the
    // collector scans up to here.
    void setStackBase(const void* base) { stackBase_ = base; }
    const void* stackBase() const { return stackBase_; }

    void setHooks(Hooks hooks) { hooks_ = std::move(hooks); }
    const Hooks& hooks() const { return hooks_; }

    Bus& bus() { return bus_; }

private:
    ClockMode mode_ = ClockMode::stepped;
    std::atomic<std::uint64_t> steppedMs_{0};
    std::chrono::steady_clock::time_point realStart_;
    const void* stackBase_ = nullptr;
    Hooks hooks_;
    Bus bus_;
};

// Makes board the one the calling thread runs, for the lifetime of this
// object. Throws std::logic_error when the thread already runs a board.
class UseBoard {
public:
    explicit UseBoard(Board& board);
    ~UseBoard();
    UseBoard(const UseBoard&) = delete;
    UseBoard& operator=(const UseBoard&) = delete;
};

// The board of the calling thread. Aborts with a message when it runs none.
Board& thisBoard();

}  // namespace host

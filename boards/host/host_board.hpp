#pragma once
// The desktop board: what the chip gets from its pins, timer, serial port,
// RAM and LCD bus, the desktop gets from one Board object. The board
// functions of board.hpp act on the board of the calling thread: a thread
// that runs library code first runs a board (UseBoard).
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/board.hpp"
#include "board_bus.hpp"

class State;

namespace host {

// The clock behind System::millis(). Stepped: time moves only by
// advanceClock(), so runs are reproducible. Real: the host's steady clock.
enum class ClockMode : std::uint8_t { stepped, real };

// How board::halt() and board::restart() leave the code that runs the
// library: these are thrown, and caught by whoever runs it (HostConsole,
// runCatchingHalt).
struct Halted {};
struct Restarted {};

// What the board hands to the console that runs it.
struct Hooks {
    std::function<void()> endOfPass;
    std::function<void(State&)> stateStarted;
    std::function<void()> enterLoader;
};

class Board {
public:
    Board();
    Board(const Board&) = delete;
    Board& operator=(const Board&) = delete;

    // Pin levels (true = high = button down).
    void setPin(board::Pin pin, bool high);
    bool pin(board::Pin pin) const;

    void setClock(ClockMode mode) { mode_ = mode; }
    ClockMode clockMode() const { return mode_; }
    // Moves stepped time on by ms (no effect on the real clock).
    void advanceClock(std::uint32_t ms) { steppedMs_ += ms; }
    // Time since the last power-on, as the board's clock sees it.
    std::uint64_t clockMs() const;
    // Power-on: the clock starts again from 0.
    void resetClock();
    // Delivers the system ticks that are due; ms into the current tick.
    std::uint32_t msIntoTick();

    // Serial output: kept, and handed line by line to the echo when there
    // is one (each line as it ends, without its '\n').
    void serialWrite(char c);
    const std::string& serialOutput() const { return serial_; }
    void clearSerial() { serial_.clear(); }
    void echoSerial(std::function<void(const std::string& line)> echo) { echo_ = std::move(echo); }
    // Hands an unfinished line to the echo (when the console stopped).
    void flushSerialLine();

    // The heap the board gives the allocator; a new size takes effect at the
    // next start-up.
    void setHeapSize(std::size_t bytes) { heapBytes_ = bytes; }
    std::size_t heapSize() const { return heapBytes_; }
    board::Region heapRegion();

    // The top of the stack of the thread that runs the library: the
    // collector scans up to here.
    void setStackBase(const void* base) { stackBase_ = base; }
    const void* stackBase() const { return stackBase_; }

    void setHooks(Hooks hooks) { hooks_ = std::move(hooks); }
    const Hooks& hooks() const { return hooks_; }

    Bus& bus() { return bus_; }

private:
    std::array<std::atomic<bool>, 4> pins_{};
    ClockMode mode_ = ClockMode::stepped;
    std::atomic<std::uint64_t> steppedMs_{0};
    std::chrono::steady_clock::time_point realStart_;
    std::uint64_t ticksDelivered_ = 0;
    std::string serial_;
    std::function<void(const std::string&)> echo_;
    std::string echoLine_;  // the line being sent
    std::size_t heapBytes_;
    std::vector<std::uint8_t> heapMemory_;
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

// Runs fn; true when it ended in board::halt().
bool runCatchingHalt(const std::function<void()>& fn);

}  // namespace host

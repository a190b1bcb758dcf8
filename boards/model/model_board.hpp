#pragma once
// The model board: what the chip gets from its button pins, its tick timer,
// its serial port and its RAM, as state in memory. The desktop and web boards
// are both this board; each adds its clock, how the end of a pass suspends
// the program and how a halt or a restart leaves it.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "board.hpp"

namespace model {

// Button levels, one bit per board::Pin (bit 0 A, 1 B, 2 Reset, 3 Flash;
// set = high = button down). The page hands the web board the same bits.
using PinLevels = std::uint32_t;
constexpr PinLevels pinBit(board::Pin pin) { return PinLevels{1} << static_cast<unsigned>(pin); }

// The pins whose rising edge raises an interrupt when levels go from before
// to after: Reset and Flash have pin interrupts, A and B are only read.
constexpr PinLevels risingInterrupts(PinLevels before, PinLevels after) {
    return after & ~before & (pinBit(board::Pin::Reset) | pinBit(board::Pin::Flash));
}

class Board {
public:
    Board();
    Board(const Board&) = delete;
    Board& operator=(const Board&) = delete;

    // Pin levels. setPin sets one at once, with no interrupt (for tests of
    // the library).
    void setPin(board::Pin pin, bool high);
    bool pin(board::Pin pin) const { return (pins_.load(std::memory_order_relaxed) & pinBit(pin)) != 0; }
    // Between passes: the pins take levels, then the pin interrupts of the
    // rising edges since the levels applied last fire.
    void applyLevels(PinLevels levels);

    // Power-on: no tick has been delivered yet.
    void resetTicks() { ticksDelivered_ = 0; }
    // The tick interrupt: delivers every System::tickMs of board time up to
    // nowMs (ms since power-on) not delivered yet; ms into the current tick.
    std::uint32_t msIntoTick(std::uint64_t nowMs);

    // Serial output: kept over restarts, as a terminal would, and handed
    // line by line to the echo when there is one (each line as it ends,
    // without its '\n').
    void serialWrite(char c);
    const std::string& serialOutput() const { return serial_; }
    void clearSerial() { serial_.clear(); }
    void echoSerial(std::function<void(const std::string& line)> echo) { echo_ = std::move(echo); }
    // Hands an unfinished line to the echo (when the console stopped).
    void flushSerialLine();

    // The heap the board gives the allocator, zeroed at each start-up; a new
    // size takes effect at the next one. By default the chip's.
    void setHeapSize(std::size_t bytes) { heapBytes_ = bytes; }
    std::size_t heapSize() const { return heapBytes_; }
    board::Region heapRegion();

private:
    std::atomic<PinLevels> pins_{0};
    PinLevels applied_ = 0;  // the levels applyLevels set last
    std::uint64_t ticksDelivered_ = 0;
    std::string serial_;
    std::function<void(const std::string&)> echo_;
    std::string echoLine_;  // the line being sent
    std::size_t heapBytes_;
    std::vector<std::uint8_t> heapMemory_;
};

// The board that library code on the calling thread runs on (each board
// says which).
Board& thisBoard();

// Runs fn; true when it ended in board::halt() (each board says how a halt
// gets back here).
bool runCatchingHalt(const std::function<void()>& fn);

}  // namespace model

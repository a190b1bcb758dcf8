/*
 * Interrupts here are plain calls on the caller's stack: applyLevels raises the pin ones,
 * msIntoTick the overdue ticks. No timer runs, so ticks arrive only when the clock is read. The
 * board functions at the end forward to the board thisBoard() returns.
 */
#include "model_board.hpp"

#include "interrupts.hpp"
#include "memory_budget.hpp"
#include "time/system.hpp"

namespace model {

Board::Board() : heapBytes_(budget::heapBytes) {}

void Board::setPin(board::Pin p, bool high) {
    if (high) pins_.fetch_or(pinBit(p), std::memory_order_relaxed);
    else pins_.fetch_and(~pinBit(p), std::memory_order_relaxed);
}

void Board::applyLevels(PinLevels levels) {
    // Edges are taken against the levels applied last, not pins_, so a setPin in between neither
    // adds nor hides one.
    const PinLevels rises = risingInterrupts(applied_, levels);
    applied_ = levels;
    pins_.store(levels, std::memory_order_relaxed);
    for (board::Pin p : {board::Pin::Reset, board::Pin::Flash})
        if ((rises & pinBit(p)) != 0) platform::onPinRise(p);
}

std::uint32_t Board::msIntoTick(std::uint64_t nowMs) {
    while ((ticksDelivered_ + 1) * System::tickMs <= nowMs) {
        // Counted before the call, so a handler that reads the clock does not deliver this tick
        // again. With tickMs 100, 2 delivered and nowMs 350, one tick fires and 50 is returned.
        ++ticksDelivered_;
        platform::onSystemTick();
    }
    return static_cast<std::uint32_t>(nowMs - ticksDelivered_ * System::tickMs);
}

void Board::serialWrite(char c) {
    serial_.push_back(c);
    if (!echo_) return;
    if (c != '\n') {
        echoLine_ += c;
        return;
    }
    echo_(echoLine_);
    echoLine_.clear();
}

void Board::flushSerialLine() {
    if (!echo_ || echoLine_.empty()) return;
    echo_(echoLine_);
    echoLine_.clear();
}

board::Region Board::heapRegion() {
    // Refilling may move the storage, so a region handed out earlier must not be used afterwards.
    heapMemory_.assign(heapBytes_, 0);
    return {heapMemory_.data(), heapMemory_.size()};
}

}  // namespace model

// The board functions that are the same on every model board.
namespace board {

bool pinHigh(Pin p) { return model::thisBoard().pin(p); }

void serialWrite(char c) { model::thisBoard().serialWrite(c); }

Region heapRegion() { return model::thisBoard().heapRegion(); }

}  // namespace board

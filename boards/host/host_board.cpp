#include "host_board.hpp"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "interrupts.hpp"
#include "memory_budget.hpp"

namespace host {

thread_local constinit Bus* threadBus = nullptr;

namespace {
thread_local constinit Board* threadBoard = nullptr;
}

void Bus::attach(model::LcdController& lcd) {
    if (lcd_ != nullptr && lcd_ != &lcd) throw std::logic_error("the LCD bus is already held by another LCD");
    lcd_ = &lcd;
}

void Bus::detach(const model::LcdController& lcd) {
    if (lcd_ == &lcd) lcd_ = nullptr;
}

Board::Board() : realStart_(std::chrono::steady_clock::now()), heapBytes_(budget::heapBytes) {}

void Board::setPin(board::Pin p, bool high) { pins_[static_cast<std::size_t>(p)] = high; }
bool Board::pin(board::Pin p) const { return pins_[static_cast<std::size_t>(p)]; }

std::uint64_t Board::clockMs() const {
    if (mode_ == ClockMode::stepped) return steppedMs_;
    const auto d = std::chrono::steady_clock::now() - realStart_;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

void Board::resetClock() {
    steppedMs_ = 0;
    realStart_ = std::chrono::steady_clock::now();
    ticksDelivered_ = 0;
}

std::uint32_t Board::msIntoTick() {
    // The tick interrupt of the desktop board: every 100 ms of board time
    // that has passed and not been counted yet is delivered now.
    const std::uint64_t now = clockMs();
    while ((ticksDelivered_ + 1) * 100 <= now) {
        ++ticksDelivered_;
        platform::onSystemTick();
    }
    return static_cast<std::uint32_t>(now - ticksDelivered_ * 100);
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
    heapMemory_.assign(heapBytes_, 0);
    return {heapMemory_.data(), heapMemory_.size()};
}

UseBoard::UseBoard(Board& board) {
    if (threadBoard != nullptr) throw std::logic_error("this thread already runs a board");
    threadBoard = &board;
    threadBus = &board.bus();
}

UseBoard::~UseBoard() {
    threadBoard = nullptr;
    threadBus = nullptr;
}

Board& thisBoard() {
    if (threadBoard == nullptr) {
        std::fputs("crossfade: library code ran on a thread that runs no board\n", stderr);
        std::abort();
    }
    return *threadBoard;
}

bool runCatchingHalt(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const Halted&) {
        return true;
    }
    return false;
}

}  // namespace host

namespace board {

void start() { host::thisBoard().resetClock(); }

bool pinHigh(Pin p) { return host::thisBoard().pin(p); }

std::uint32_t msIntoTick() { return host::thisBoard().msIntoTick(); }

void serialWrite(char c) { host::thisBoard().serialWrite(c); }

void restart() { throw host::Restarted{}; }

void enterLoader() {
    if (const auto& loader = host::thisBoard().hooks().enterLoader) loader();
    throw host::Restarted{};
}

void halt() { throw host::Halted{}; }

Region heapRegion() { return host::thisBoard().heapRegion(); }

const void* stackBase() { return host::thisBoard().stackBase(); }

}  // namespace board

// The front-end hooks, handed to the console that runs the board. (In this
// file, not one of their own: the game library calls them, and it comes after
// the board in the link.)
extern "C" void crossfade_pass_end() {
    if (const auto& hook = host::thisBoard().hooks().endOfPass) hook();
}

namespace frontend {

void stateStarted(State& state) {
    if (const auto& hook = host::thisBoard().hooks().stateStarted) hook(state);
}

}  // namespace frontend

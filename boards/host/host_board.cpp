#include "host_board.hpp"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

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

Board::Board() : realStart_(std::chrono::steady_clock::now()) {}

std::uint64_t Board::clockMs() const {
    if (mode_ == ClockMode::stepped) return steppedMs_;
    const auto d = std::chrono::steady_clock::now() - realStart_;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

void Board::resetClock() {
    steppedMs_ = 0;
    realStart_ = std::chrono::steady_clock::now();
    resetTicks();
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

}  // namespace host

namespace model {

Board& thisBoard() { return host::thisBoard(); }

// A halt is thrown (host_board.hpp): it unwinds to here.
bool runCatchingHalt(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const host::Halted&) {
        return true;
    }
    return false;
}

}  // namespace model

namespace board {

void start() { host::thisBoard().resetClock(); }

std::uint32_t msIntoTick() {
    host::Board& b = host::thisBoard();
    return b.msIntoTick(b.clockMs());
}

void restart() { throw host::Restarted{}; }

void enterLoader() {
    if (const auto& loader = host::thisBoard().hooks().enterLoader) loader();
    throw host::Restarted{};
}

void halt() { throw host::Halted{}; }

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

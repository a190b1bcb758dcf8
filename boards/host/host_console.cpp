/*
 * Runs a program's main() on a thread of its own and lets the caller step it one pass at a time.
 * The two threads take turns through go_ and passDone_, both guarded by mutex_ and signalled on
 * cv_. runPass() leaves the button levels, wakes the console thread and blocks until that thread
 * parks in parkAfterPass() or halts. Restarts, halts and shutdown travel as exceptions that unwind
 * out of the program.
 */
#include "host_console.hpp"

#include "interrupts.hpp"
#include "memory_budget.hpp"
#include "runtime/heap.hpp"

namespace host {
namespace {
// Thrown in the console thread when the console is destroyed.
struct Stopped {};

model::PinLevels levelsOf(const sim::Buttons& b) {
    using board::Pin;
    return (b.a ? model::pinBit(Pin::A) : 0) | (b.b ? model::pinBit(Pin::B) : 0) |
           (b.reset ? model::pinBit(Pin::Reset) : 0) | (b.flash ? model::pinBit(Pin::Flash) : 0);
}
}  // namespace

HostConsole::HostConsole(std::function<int()> entry, Options options)
    : entry_(std::move(entry)), options_(std::move(options)) {
    board_.setClock(options_.clock);
    board_.resetClock();
    board_.setHeapSize(options_.heapBytes != 0 ? options_.heapBytes : budget::heapBytes);
    board_.echoSerial(options_.serialLines);
    gc::setCollectEveryAllocation(options_.collectEveryAllocation);
    board_.bus().attach(lcd_);
}

HostConsole::~HostConsole() {
    if (thread_.joinable()) {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
            // Both flags are needed: a parked thread waits on go_, a halted one on stop_.
            go_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }
    gc::setCollectEveryAllocation(false);
    board_.bus().detach(lcd_);
}

std::string HostConsole::serial() const { return board_.serialOutput(); }

bool HostConsole::runPass(const sim::Buttons& buttons) {
    if (halted_) return false;
    std::unique_lock lock(mutex_);
    buttons_ = levelsOf(buttons);
    if (!started_) {
        started_ = true;
        passDone_ = false;
        thread_ = std::thread([this] { threadMain(); });
    } else {
        passDone_ = false;
        go_ = true;
        cv_.notify_all();
    }
    cv_.wait(lock, [this] { return passDone_; });
    if (halted_) {
        board_.flushSerialLine();
        return false;
    }
    ++passes_;
    // Time moves after the pass, so with a 40 ms step and no restart the passes see 0, 40, 80.
    if (options_.clock == ClockMode::stepped) board_.advanceClock(options_.stepMs);
    return true;
}

void HostConsole::applyButtons() {
    model::PinLevels levels = 0;
    {
        std::lock_guard lock(mutex_);
        levels = buttons_;
    }
    // The pin interrupts fire on rising edges, between passes.
    board_.applyLevels(levels);
}

void HostConsole::parkAfterPass() {
    {
        std::unique_lock lock(mutex_);
        // Cleared under the same lock that publishes passDone_, so the next runPass() cannot have
        // its request erased.
        go_ = false;
        passDone_ = true;
        cv_.notify_all();
        cv_.wait(lock, [this] { return go_; });
        // powerOn() does not catch this, so it unwinds the program up to threadMain().
        if (stop_) throw Stopped{};
    }
    applyButtons();
}

bool HostConsole::powerOn() {
    try {
        ++starts_;
        lcd_.reset();
        platform::startup();
        // After a restart the levels of the current pass have already been applied.
        if (starts_ == 1) applyButtons();
        entry_();
        // main() returned, which the frame loop never does: a halt.
        return false;
    } catch (const Restarted&) {
        return true;
    } catch (const Halted&) {
        return false;
    }
}

void HostConsole::threadMain() {
    // Its address marks the stack base, so it must live in a frame outside powerOn().
    int top = 0;
    UseBoard use(board_);
    board_.setStackBase(&top);
    board_.setHooks({[this] { parkAfterPass(); }, options_.stateStarted, {}});
    try {
        while (powerOn()) {
        }
        std::unique_lock lock(mutex_);
        halted_ = true;
        passDone_ = true;
        cv_.notify_all();
        cv_.wait(lock, [this] { return stop_; });
    } catch (const Stopped&) {
    }
}

}  // namespace host

#include "host_console.hpp"

#include "interrupts.hpp"
#include "memory_budget.hpp"
#include "runtime/heap.hpp"

namespace host {
namespace {
// Thrown in the console thread when the console is destroyed.
struct Stopped {};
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
    buttons_ = buttons;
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
    if (options_.clock == ClockMode::stepped) board_.advanceClock(options_.stepMs);
    return true;
}

void HostConsole::applyButtons() {
    const sim::Buttons before = levels_;
    {
        std::lock_guard lock(mutex_);
        levels_ = buttons_;
    }
    board_.setPin(board::Pin::A, levels_.a);
    board_.setPin(board::Pin::B, levels_.b);
    board_.setPin(board::Pin::Reset, levels_.reset);
    board_.setPin(board::Pin::Flash, levels_.flash);
    // The pin interrupts fire on rising edges, between passes.
    if (levels_.reset && !before.reset) platform::onPinRise(board::Pin::Reset);
    if (levels_.flash && !before.flash) platform::onPinRise(board::Pin::Flash);
}

void HostConsole::parkAfterPass() {
    {
        std::unique_lock lock(mutex_);
        go_ = false;
        passDone_ = true;
        cv_.notify_all();
        cv_.wait(lock, [this] { return go_; });
        if (stop_) throw Stopped{};
    }
    applyButtons();
}

bool HostConsole::powerOn() {
    try {
        ++starts_;
        lcd_.reset();
        platform::startup();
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

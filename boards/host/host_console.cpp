#include "host_console.hpp"

#include <csetjmp>

#include "board_bus.hpp"
#include "interrupts.hpp"
#include "memory_budget.hpp"
#include "runtime/heap.hpp"

namespace host {
namespace {
constexpr int stopCode = 3;
}

HostConsole::HostConsole(int (*entry)(), Options options) : entry_(entry), options_(std::move(options)) {
    setClock(options_.clock);
    resetClock();
    setHeapSize(options_.heapBytes != 0 ? options_.heapBytes : budget::heapBytes);
    echoSerial(options_.echoSerial);
    gc::setCollectEveryAllocation(options_.collectEveryAllocation);
    clearSerial();
    bus.lcd = &lcd_;
    bus.trace = nullptr;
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
    setHooks({});
    gc::setCollectEveryAllocation(false);
    if (bus.lcd == &lcd_) bus.lcd = nullptr;
    bus.trace = nullptr;
}

std::string HostConsole::serial() const { return serialOutput(); }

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
    if (halted_) return false;
    ++passes_;
    if (options_.clock == ClockMode::stepped) advanceClock(options_.stepMs);
    return true;
}

void HostConsole::applyButtons() {
    const sim::Buttons before = levels_;
    {
        std::lock_guard lock(mutex_);
        levels_ = buttons_;
    }
    setPin(board::Pin::A, levels_.a);
    setPin(board::Pin::B, levels_.b);
    setPin(board::Pin::Reset, levels_.reset);
    setPin(board::Pin::Flash, levels_.flash);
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
        if (stop_) {
            lock.unlock();
            std::longjmp(*landing(), stopCode);
        }
    }
    applyButtons();
}

void HostConsole::threadMain() {
    int top = 0;
    setStackBase(&top);
    std::jmp_buf here;
    setLanding(&here);
    setHooks({[this] { parkAfterPass(); }, options_.stateStarted, {}});

    // volatile: these change between setjmp and longjmp.
    volatile bool first = true;
    for (;;) {
        const int why = setjmp(here);
        if (why == stopCode) break;
        if (why == haltCode) {
            std::unique_lock lock(mutex_);
            halted_ = true;
            passDone_ = true;
            cv_.notify_all();
            cv_.wait(lock, [this] { return stop_; });
            break;
        }
        ++starts_;
        lcd_.reset();
        platform::startup();
        if (first) {
            first = false;
            applyButtons();
        }
        entry_();
        // main() returned, which the frame loop never does: treat as a halt.
        std::longjmp(here, haltCode);
    }
    setLanding(nullptr);
}

}  // namespace host

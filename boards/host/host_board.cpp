#include "host_board.hpp"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "board_bus.hpp"
#include "interrupts.hpp"
#include "memory_budget.hpp"

namespace host {

Bus bus;

namespace {

std::array<std::atomic<bool>, 4> pins{};
ClockMode mode = ClockMode::stepped;
std::atomic<std::uint64_t> steppedMs{0};
std::chrono::steady_clock::time_point realStart = std::chrono::steady_clock::now();
std::uint64_t ticksDelivered = 0;
std::string serial;
bool echo = false;
std::size_t heapBytes = budget::heapBytes;
std::vector<std::uint8_t> heapMemory;
thread_local const void* stackTop = nullptr;
thread_local std::jmp_buf* landingPoint = nullptr;
Hooks hooks;

}  // namespace

void setPin(board::Pin p, bool high) { pins[static_cast<std::size_t>(p)] = high; }
bool pin(board::Pin p) { return pins[static_cast<std::size_t>(p)]; }

void setClock(ClockMode m) { mode = m; }
ClockMode clockMode() { return mode; }
void advanceClock(std::uint32_t ms) { steppedMs += ms; }

std::uint64_t clockMs() {
    if (mode == ClockMode::stepped) return steppedMs;
    const auto d = std::chrono::steady_clock::now() - realStart;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

void resetClock() {
    steppedMs = 0;
    realStart = std::chrono::steady_clock::now();
    ticksDelivered = 0;
}

const std::string& serialOutput() { return serial; }
void clearSerial() { serial.clear(); }
void echoSerial(bool on) { echo = on; }

void setHeapSize(std::size_t bytes) { heapBytes = bytes; }
std::size_t heapSize() { return heapBytes; }

void setStackBase(const void* base) { stackTop = base; }

void setLanding(std::jmp_buf* l) { landingPoint = l; }
std::jmp_buf* landing() { return landingPoint; }

bool runCatchingHalt(const std::function<void()>& fn) {
    std::jmp_buf here;
    std::jmp_buf* outer = landingPoint;
    landingPoint = &here;
    bool halted = false;
    if (setjmp(here) == 0) fn();
    else halted = true;
    landingPoint = outer;
    return halted;
}

void setHooks(Hooks h) { hooks = std::move(h); }

}  // namespace host

namespace board {

void start() { host::resetClock(); }

bool pinHigh(Pin p) { return host::pin(p); }

std::uint32_t msIntoTick() {
    // The tick interrupt of the desktop board: every 100 ms of board time
    // that has passed and not been counted yet is delivered now.
    const std::uint64_t now = host::clockMs();
    while ((host::ticksDelivered + 1) * 100 <= now) {
        ++host::ticksDelivered;
        platform::onSystemTick();
    }
    return static_cast<std::uint32_t>(now - host::ticksDelivered * 100);
}

void serialWrite(char c) {
    host::serial.push_back(c);
    if (host::echo) std::fputc(c, stderr);
}

[[noreturn]] static void land(int code) {
    if (std::jmp_buf* l = host::landingPoint) std::longjmp(*l, code);
    std::fputs("crossfade: the console halted\n", stderr);
    std::abort();
}

void restart() { land(host::restartCode); }

void enterLoader() {
    if (host::hooks.enterLoader) host::hooks.enterLoader();
    land(host::restartCode);
}

void halt() { land(host::haltCode); }

Region heapRegion() {
    host::heapMemory.assign(host::heapBytes, 0);
    return {host::heapMemory.data(), host::heapMemory.size()};
}

const void* stackBase() { return host::stackTop; }

void endOfPass() {
    if (host::hooks.endOfPass) host::hooks.endOfPass();
}

void stateStarted(State& state) {
    if (host::hooks.stateStarted) host::hooks.stateStarted(state);
}

}  // namespace board

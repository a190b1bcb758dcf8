#include "web_board.hpp"

#include <emscripten/emscripten.h>
#include <emscripten/stack.h>

#include <array>
#include <vector>

#include "board.hpp"
#include "board_bus.hpp"
#include "interrupts.hpp"
#include "memory_budget.hpp"

// The page's side of the board (web_library.js).
extern "C" {
// Suspends the module's call stack; the page resumes it or drops it.
void web_sleep(std::int32_t why);
// Console time in ms since the last power-on, as the page keeps it.
double web_clock_ms();
// Placed by the linker: the start of static data and the end of .bss.
extern char __global_base;
extern char __data_end;
}

namespace web {

model::LcdController lcd;

namespace {

std::array<bool, 4> pins{};
std::uint32_t requested = 0;  // levels for the next pass
std::uint32_t applied = 0;    // levels the console sees now
std::uint64_t ticksDelivered = 0;
std::string serial;
std::vector<std::uint8_t> heapMemory;

// Set while the collector waits for a scan of the spilled registers.
void (*pendingScan)(const void*, const void*) = nullptr;
const void* scanFrom = nullptr;
void (*haltHook)() = nullptr;

bool bit(std::uint32_t bits, board::Pin p) { return ((bits >> static_cast<unsigned>(p)) & 1u) != 0; }

}  // namespace

void applyButtons() {
    const std::uint32_t before = applied;
    applied = requested;
    for (board::Pin p : {board::Pin::A, board::Pin::B, board::Pin::Reset, board::Pin::Flash})
        pins[static_cast<std::size_t>(p)] = bit(applied, p);
    if (bit(applied, board::Pin::Reset) && !bit(before, board::Pin::Reset)) platform::onPinRise(board::Pin::Reset);
    if (bit(applied, board::Pin::Flash) && !bit(before, board::Pin::Flash)) platform::onPinRise(board::Pin::Flash);
}

void leave(Sleep why) {
    web_sleep(static_cast<std::int32_t>(why));
    // The page never resumes a stack it dropped.
    __builtin_trap();
}

void setButtons(std::uint32_t bits) { requested = bits; }
void setPin(board::Pin p, bool high) { pins[static_cast<std::size_t>(p)] = high; }
void setHaltHook(void (*hook)()) { haltHook = hook; }
const std::string& serialOutput() { return serial; }
void clearSerial() { serial.clear(); }

}  // namespace web

// Where the collector's frame was when it suspended: the page moves the stack
// pointer below it before it calls web_scan_spilled, so the scan's own frames
// cannot land on the suspended ones.
extern "C" EMSCRIPTEN_KEEPALIVE const void* web_scan_from() { return web::scanFrom; }

// Called by the page while the collector is suspended: the registers of every
// suspended frame lie in [begin, end), their linear stack above scanFrom.
extern "C" EMSCRIPTEN_KEEPALIVE void web_scan_spilled(const void* begin, const void* end) {
    if (web::pendingScan == nullptr) return;
    web::pendingScan(begin, end);
    web::pendingScan(web::scanFrom, board::stackBase());
}

namespace board {

void start() { web::ticksDelivered = 0; }

bool pinHigh(Pin p) { return web::pins[static_cast<std::size_t>(p)]; }

std::uint32_t msIntoTick() {
    // The tick interrupt: every 100 ms of console time that has passed and
    // not been counted yet is delivered now.
    const auto now = static_cast<std::uint64_t>(web_clock_ms());
    while ((web::ticksDelivered + 1) * 100 <= now) {
        ++web::ticksDelivered;
        platform::onSystemTick();
    }
    return static_cast<std::uint32_t>(now - web::ticksDelivered * 100);
}

void serialWrite(char c) { web::serial.push_back(c); }

void restart() { web::leave(web::Sleep::restart); }

// There is no program loader in a page: the console starts again.
void enterLoader() { web::leave(web::Sleep::restart); }

void halt() {
    if (web::haltHook != nullptr) web::haltHook();
    web::leave(web::Sleep::halt);
}

Region heapRegion() {
    web::heapMemory.assign(budget::heapBytes, 0);
    return {web::heapMemory.data(), web::heapMemory.size()};
}

// The program's static variables: the data the linker placed in linear
// memory, from its start to the end of .bss.
std::size_t staticRegions(Region* out, std::size_t max) {
    if (max == 0) return 0;
    auto* from = reinterpret_cast<std::uint8_t*>(&__global_base);
    auto* to = reinterpret_cast<std::uint8_t*>(&__data_end);
    out[0] = {from, static_cast<std::size_t>(to - from)};
    return 1;
}

const void* stackBase() { return reinterpret_cast<const void*>(emscripten_stack_get_base()); }

void scanStack(void (*scan)(const void* from, const void* to)) {
    volatile std::uintptr_t marker = 0;
    web::pendingScan = scan;
    web::scanFrom = const_cast<const std::uintptr_t*>(&marker);
    web_sleep(static_cast<std::int32_t>(web::Sleep::scan));
    web::pendingScan = nullptr;
    (void)marker;
}

}  // namespace board

// The end of a pass: the module gives control back to the page.
extern "C" void crossfade_pass_end() {
    web_sleep(static_cast<std::int32_t>(web::Sleep::endOfPass));
    web::applyButtons();
}

void frontend::stateStarted(State&) {}

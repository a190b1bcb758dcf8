#include "web_board.hpp"

#include <emscripten/emscripten.h>
#include <emscripten/stack.h>

#include "board.hpp"
#include "board_bus.hpp"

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
model::Board board;

namespace {

model::PinLevels requested = 0;  // levels for the next pass

// Set while the collector waits for a scan of the spilled registers.
void (*pendingScan)(const void*, const void*) = nullptr;
const void* scanFrom = nullptr;
void (*haltHook)() = nullptr;

}  // namespace

void setButtons(model::PinLevels levels) { requested = levels; }

void applyButtons() { board.applyLevels(requested); }

void leave(Sleep why) {
    web_sleep(static_cast<std::int32_t>(why));
    // The page never resumes a stack it dropped.
    __builtin_trap();
}

void setHaltHook(void (*hook)()) { haltHook = hook; }

}  // namespace web

model::Board& model::thisBoard() { return web::board; }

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

// The page starts its clock again at each power-on.
void start() { web::board.resetTicks(); }

std::uint32_t msIntoTick() { return web::board.msIntoTick(static_cast<std::uint64_t>(web_clock_ms())); }

void restart() { web::leave(web::Sleep::restart); }

// There is no program loader in a page: the console starts again.
void enterLoader() { web::leave(web::Sleep::restart); }

void halt() {
    if (web::haltHook != nullptr) web::haltHook();
    web::leave(web::Sleep::halt);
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

// How a halt gets back to model::runCatchingHalt on the web board: the
// module is built without catching exceptions (Emscripten's default), so the
// halt jumps back to where runCatchingHalt set its landing. Only code that
// calls runCatchingHalt (the tests) links this.
#include <csetjmp>

#include "web_board.hpp"

namespace {
std::jmp_buf* landing = nullptr;
[[noreturn]] void land() { std::longjmp(*landing, 1); }
}  // namespace

bool model::runCatchingHalt(const std::function<void()>& fn) {
    std::jmp_buf here;
    std::jmp_buf* outer = landing;
    landing = &here;
    web::setHaltHook(&land);
    bool halted = false;
    if (setjmp(here) == 0) fn();
    else halted = true;
    landing = outer;
    web::setHaltHook(outer != nullptr ? &land : nullptr);
    return halted;
}

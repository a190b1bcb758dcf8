/*
 * Turns a halt into a return value: the halt hook jumps back into the innermost running call,
 * which then puts the outer landing and hook back.
 */
#include <csetjmp>

#include "host_board.hpp"

namespace host {
namespace {
std::jmp_buf* landing = nullptr;
[[noreturn]] void land() { std::longjmp(*landing, 1); }
}  // namespace

bool runCatchingHalt(const std::function<void()>& fn) {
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

}  // namespace host

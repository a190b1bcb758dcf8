#pragma once
// The desktop board's controls that the library's tests use, over the web
// board, so that those tests build for WebAssembly unchanged.
#include <functional>
#include <string>

#include "platform/board.hpp"
#include "boards/web/web_board.hpp"

namespace host {

// The desktop board's view of itself, over the web board's one console.
struct WebBoardView {
    void setPin(board::Pin pin, bool high) const { web::setPin(pin, high); }
    const std::string& serialOutput() const { return web::serialOutput(); }
    void clearSerial() const { web::clearSerial(); }
};
inline WebBoardView thisBoard() { return {}; }

// Runs fn; true when it ended in a halt (the halt lands back here).
bool runCatchingHalt(const std::function<void()>& fn);

}  // namespace host

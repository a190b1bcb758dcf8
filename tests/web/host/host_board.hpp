#pragma once
// The desktop board's controls that the library's tests use, over the web
// board, so that those tests build for WebAssembly unchanged.
#include <functional>
#include <string>

#include "board.hpp"
#include "web_board.hpp"

namespace host {

inline void setPin(board::Pin pin, bool high) { web::setPin(pin, high); }
inline const std::string& serialOutput() { return web::serialOutput(); }
inline void clearSerial() { web::clearSerial(); }

// Runs fn; true when it ended in a halt (the halt lands back here).
bool runCatchingHalt(const std::function<void()>& fn);

}  // namespace host

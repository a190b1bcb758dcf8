// Built by the seam tests with the game library's include path only: the
// board seam and the LCD bus must be found, PROBE_HEADER (a front-end
// header) must not.
#include "platform/board.hpp"
#include "lcd/bus.hpp"

#include PROBE_HEADER

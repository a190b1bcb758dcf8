#pragma once
// BOARD_RAM_CODE before a function definition places the function in RAM on
// a board whose flash is slow to fetch from (the board defines it in its
// <board_bus.hpp> and copies that code to RAM at start-up); elsewhere it
// means nothing. For the few functions that run many times a frame.
#include <board_bus.hpp>

#ifndef BOARD_RAM_CODE
#define BOARD_RAM_CODE
#endif

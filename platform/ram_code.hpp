#pragma once
// BOARD_RAM_CODE before a function definition places the function in RAM on
// a board whose flash is slow to fetch from (the board defines it, see
// board.hpp, and copies that code to RAM at start-up); elsewhere it means
// nothing. For the few functions that run many times a frame.
//
// RAM_CODE_PLAIN_LOOPS keeps a function's copy and fill loops as loops, so
// that the compiler does not turn them into calls of the C library's memcpy
// or memset, which run from flash.
#include "board.hpp"

#if defined(__GNUC__) && !defined(__clang__)
#define RAM_CODE_PLAIN_LOOPS __attribute__((optimize("no-tree-loop-distribute-patterns")))
#else
#define RAM_CODE_PLAIN_LOOPS
#endif

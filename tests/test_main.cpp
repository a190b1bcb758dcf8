// Test entry: library code run on the test thread needs the stack base for
// the collector's scan.
#include <gtest/gtest.h>

#include "host_board.hpp"

int main(int argc, char** argv) {
    int top = 0;
    host::Board board;
    host::UseBoard use(board);
    board.setStackBase(&top);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// Test entry: the test thread runs a desktop board (library code needs its
// stack base for the collector's scan), and every test process gets a
// temporary folder of its own, removed at the end, so that runs side by side
// do not meet in the shared one and leave nothing behind.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "boards/host/host_board.hpp"

int main(int argc, char** argv) {
    int top = 0;
    host::Board board;
    host::UseBoard use(board);
    board.setStackBase(&top);

    std::string scratch = (std::filesystem::temp_directory_path() / "crossfade-test-XXXXXX").string();
    if (mkdtemp(scratch.data()) == nullptr) {
        std::perror("cannot make a temporary folder for the tests");
        return 1;
    }
    // testing::TempDir() reads TEST_TMPDIR; std::filesystem's temporary
    // folder (and the programs the tests start) read TMPDIR.
    setenv("TEST_TMPDIR", scratch.c_str(), 1);
    setenv("TMPDIR", scratch.c_str(), 1);

    testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    std::error_code ec;
    std::filesystem::remove_all(scratch, ec);
    return status;
}

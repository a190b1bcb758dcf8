// Test entry for tests built for WebAssembly. The board's driver runs main()
// so that the collector's register scans are served (run_main.js).
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

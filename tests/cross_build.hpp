#pragma once
// Tests that need what the cross compiler builds (the firmware image, the
// emulator's test programs) skip when the build had no arm-none-eabi-gcc -
// except in CI (the environment variable CI set), where a missing cross
// compiler must not pass unnoticed: there the test fails.
#include <gtest/gtest.h>

#include <cstdlib>

namespace testutil {

inline bool inCi() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && ci[0] != '\0';
}

}  // namespace testutil

#define SKIP_WITHOUT_CROSS_BUILD(why)                                                                  \
    do {                                                                                               \
        if (::testutil::inCi()) FAIL() << why << " (CI is set: the cross compiler must be installed)"; \
        GTEST_SKIP() << why;                                                                           \
    } while (false)

#include <gtest/gtest.h>

#include "runtime/fixed.hpp"

TEST(Fixed, Placeholder) { EXPECT_EQ(Fixed(1).raw(), 256); }

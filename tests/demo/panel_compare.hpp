/*
 * Gives tests an assertion result for two LCD panels, held as flat row-by-row arrays of 16-bit
 * pixels.
 */
#pragma once
// Compares two panels pixel by pixel and says where the first difference is.
#include <array>
#include <cstdint>
#include <sstream>

#include <gtest/gtest.h>

#include "models/lcd/lcd_controller.hpp"

using Panel = std::array<std::uint16_t, model::LcdController::width * model::LcdController::height>;

// Compares rows firstRow up to, but not including, endRow. Both bounds must lie within 0..height,
// as they index the arrays directly; an empty range succeeds.
inline testing::AssertionResult samePanel(const Panel& got, const Panel& want, int firstRow = 0,
                                          int endRow = model::LcdController::height) {
    constexpr int w = model::LcdController::width;
    int differing = 0, firstX = -1, firstY = -1;
    for (int y = firstRow; y < endRow; ++y) {
        for (int x = 0; x < w; ++x) {
            const std::size_t i = static_cast<std::size_t>(y * w + x);
            if (got[i] != want[i]) {
                // The position is kept only while the count is still 0, so it names the topmost
                // differing row and the leftmost pixel in it.
                if (differing++ == 0) firstX = x, firstY = y;
            }
        }
    }
    if (differing == 0) return testing::AssertionSuccess();
    const std::size_t i = static_cast<std::size_t>(firstY * w + firstX);
    std::ostringstream s;
    s << differing << " pixels differ in rows " << firstRow << ".." << endRow - 1 << "; first at (" << firstX << ", "
      << firstY << "): 0x" << std::hex << got[i] << " instead of 0x" << want[i];
    return testing::AssertionFailure() << s.str();
}

#pragma once
// A tiny heap of the test's own, so that collections happen often, and a
// clean serial port.
#include <gtest/gtest.h>

#include <vector>

#include "model_board.hpp"
#include "runtime/heap.hpp"

class TinyHeap : public testing::Test {
protected:
    explicit TinyHeap(std::size_t bytes = 4096) : memory_(bytes) {}
    void SetUp() override {
        gc::init(memory_.data(), memory_.size());
        model::thisBoard().clearSerial();
    }
    void TearDown() override { gc::init(nullptr, 0); }

private:
    std::vector<std::uint8_t> memory_;
};

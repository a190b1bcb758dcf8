// Runtime faults on the chip: an index outside an array is reported and the
// program goes on; an empty array reference (with button B held) is reported
// and halts.
#include <cstdint>

#include "board.hpp"
#include "runtime/int_array.hpp"

int main() {
    IntArray numbers = IntArray::make(3);
    volatile std::int32_t index = 3;
    numbers[index] = 7;
    crossfade_pass_end();
    for (;;) {
        if (board::pinHigh(board::Pin::B)) {
            IntArray none;
            numbers[0] = none[0];
        }
        crossfade_pass_end();
    }
}

/*
 * Allocates integer arrays with inline entries and answers accesses outside them.
 */
#include "runtime/int_array.hpp"

IntArrayObject* IntArrayObject::make(std::int32_t length) {
    if (length < 0) length = 0;
    const std::size_t extra = 4u * static_cast<std::uint32_t>(length);
    return new (extra) IntArrayObject(length);
}

std::int32_t& IntArray::outside() {
    static std::int32_t scratch;
    fault::outOfBounds();
    // Clears what an earlier stray write left here.
    scratch = 0;
    return scratch;
}

// Builds whose board needs no faster row path: the portable loop sends every
// row (cross_fade.cpp).
#include "own_rows.hpp"

namespace crossfade {

bool sendOwnRows(const FrameRows&) { return false; }

}  // namespace crossfade

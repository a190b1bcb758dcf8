#include "frame_params.hpp"

#include "math/math.hpp"
#include "runtime/wrap.hpp"

namespace crossfade {

namespace {

// The texel shown at the turning point: column 128.5, row 160.5.
constexpr std::int32_t centreU = 0x8080;
constexpr std::int32_t centreV = 0xA080;
// pi / 2 as a raw fixed-point value: sin(a) = cos(a - quarterTurn).
constexpr std::int32_t quarterTurn = 402;
// How far the zoom swings either side of 2.0 (1.796875).
constexpr std::int32_t zoomSwing = 460;

Fixed cosine(Fixed a) { return Fixed::fromRaw(Math::cos(a.raw())); }

}  // namespace

std::int32_t fadeWeight(std::int32_t frame) {
    const std::int32_t r = wrap::rem(wrap::mul(4, frame), 510);
    return r > 255 ? 510 - r : r;
}

FrameParams frameParams(std::int32_t frame, std::int32_t halfWidth, std::int32_t halfHeight) {
    FrameParams p;
    p.fade = fadeWeight(frame);
    // Fixed(frame) / Fixed(20) divides raw * 256 by 20 * 256, truncating: the
    // same quotient as raw / 20, without a 64-bit division.
    p.angle = Fixed::fromRaw(Fixed(frame).raw() / 20);
    p.zoom = Fixed(2) + cosine(p.angle / Fixed(2)) * Fixed::fromRaw(zoomSwing);
    p.zoomCos = cosine(p.angle) * p.zoom;
    p.zoomSin = cosine(p.angle - Fixed::fromRaw(quarterTurn)) * p.zoom;
    const std::int32_t cs = p.zoomCos.raw(), sn = p.zoomSin.raw();
    p.rowU = wrap::add(wrap::sub(centreU, wrap::mul(halfWidth, cs)), wrap::mul(halfHeight, sn));
    p.rowV = wrap::sub(wrap::sub(centreV, wrap::mul(halfWidth, sn)), wrap::mul(halfHeight, cs));
    return p;
}

}  // namespace crossfade

/*
 * Draws one frame: the frame number becomes fade and texture steps, and the palette is rebuilt
 * before either row path uses it. The board's own sender is then offered the whole frame; if it
 * declines, the loop computes and sends row by row. Arrays that are too short skip that offer and
 * use the checked row code.
 */
#include "cross_fade.hpp"

#include "fade_palette.hpp"
#include "frame_params.hpp"
#include "imgmux.hpp"
#include "own_rows.hpp"
#include "row_kernel.hpp"
#include "row_output.hpp"

namespace crossfade {

String draw(std::int32_t frame, const IntArray& palette, const IntArray& rowBuffer, std::int32_t halfWidth,
            std::int32_t halfHeight) {
    String name("Cross Fade");
    const FrameParams p = frameParams(frame, halfWidth, halfHeight);
    const std::uint8_t* image = imgmux::bin();
    buildPalette(palette, p.fade, image);

    const std::uint8_t* grid = image + imgmux::gridOffset;
    const std::int32_t du = p.zoomCos.raw(), dv = p.zoomSin.raw();
    std::int32_t rowU = p.rowU, rowV = p.rowV;
    // Texels are bytes and x stays below 220, so with arrays of the sizes
    // init makes no access can fail: check the sizes once, not per pixel.
    const bool checked = palette.length() < 256 || rowBuffer.length() < rowPixels;
    if (!checked && sendOwnRows({palette.object()->data(), grid, rowU, rowV, du, dv, rowBuffer.object()->data()}))
        return name;
    for (std::int32_t y = 0; y < rows; ++y) {
        const RowWalk walk{rowU, rowV, du, dv};
        if (checked) {
            referenceRow(rowBuffer, palette, grid, walk);
            sendRow(y, rowBuffer);
        } else {
            std::int32_t* row = rowBuffer.object()->data();
            fillRow(row, palette.object()->data(), grid, walk);
            sendRow(y, row);
        }
        // The row step is the pixel step turned a quarter: with du 512 and dv 0, the next row
        // starts 512, or two texels, further along v.
        rowU = wrap::sub(rowU, dv);
        rowV = wrap::add(rowV, du);
    }
    return name;
}

}  // namespace crossfade

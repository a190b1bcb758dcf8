#pragma once
// The screen mode that draws straight to the LCD: no frame buffer, every
// operation goes out on the bus at once and ends with the controller's RAM
// address back at (0, 0).
#include "screen/screen_mode.hpp"

class Direct final : public ScreenMode {
public:
    explicit Direct(const Font& font) : ScreenMode(font) {}

    std::int32_t width() const override;
    std::int32_t height() const override;
    void clear(std::int32_t colour) override;
    void fillRect(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, std::int32_t colour) override;

protected:
    void drawRowBits(std::int32_t x, std::int32_t y, std::uint32_t bits, std::int32_t colour) override;
    void drawGlyph(std::int32_t x, std::int32_t y, const std::uint8_t* rows, std::int32_t rowCount,
                   std::int32_t colour) override;
    void endDrawing() override;
};

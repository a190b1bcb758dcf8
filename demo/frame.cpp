// One frame of the demo: buttons, the scene, the status line, the counters.
#include "cross_fade.hpp"
#include "input/button.hpp"
#include "main.hpp"
#include "runtime/string.hpp"
#include "runtime/wrap.hpp"
#include "time/system.hpp"

void Main::update() {
    const std::int32_t halfWidth = screen.width() / 2;
    const std::int32_t halfHeight = screen.height() / 2;

    // A restarts the animation in this very frame; B clears and shows scene 0,
    // the only one.
    if (Button::A.justPressed()) {
        screen.clear(0);
        frame = 0;
    }
    if (Button::B.justPressed()) {
        screen.clear(0);
        scene = 0;
    }

    String name;
    if (scene == 0) name = crossfade::draw(frame, palette, rowBuffer, halfWidth, halfHeight);

    // The status line over the bottom six rows, drawn on the picture: the
    // scene, and the time since the end of the previous frame.
    const std::int32_t y = screen.height() - 6;
    screen.setTextPosition(Fixed(0), Fixed(y));
    screen.textColor = wrap::add(screen.textColor, 1);
    screen.println(String("Scene ") + scene + String(": ") + name);
    screen.setTextPosition(Fixed(screen.width() - 32), Fixed(y));
    const auto elapsed = static_cast<std::int64_t>(static_cast<std::uint64_t>(System::millis()) -
                                                   static_cast<std::uint64_t>(lastTime));
    screen.println(String::of(elapsed) + String(" ms "));

    frame = wrap::add(frame, 1);
    lastTime = System::millis();
}

/*
 * Turns a test script into SDL events. parse() checks the whole text and makes a list of items;
 * pushDue(), called again and again with the number of the next pass, sends the presses and
 * releases that have come due; pending() tells whether some are left. An item carries the flags
 * pressed and released, so that no event is sent twice.
 */
#include "test_input.hpp"

#include "sim/pass_items.hpp"

namespace sim {
namespace {

void pushKey(SDL_Scancode code, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    // The window acts on a key press only when repeat is 0.
    e.key.repeat = 0;
    e.key.keysym.scancode = code;
    e.key.keysym.sym = SDL_GetKeyFromScancode(code);
    SDL_PushEvent(&e);
}

void pushPad(SDL_GameControllerButton button, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP;
    // HeldInput::padButton() takes whatever id it is given, so no gamepad need be open.
    e.cbutton.which = TestInput::scriptedPad;
    e.cbutton.button = static_cast<Uint8>(button);
    e.cbutton.state = down ? SDL_PRESSED : SDL_RELEASED;
    SDL_PushEvent(&e);
}

}  // namespace

std::optional<TestInput> TestInput::parse(const std::string& text, std::string& error) {
    const auto items = parsePassItems(text, true, error);
    if (!items) return std::nullopt;
    TestInput input;
    for (const PassItem& item : *items) {
        std::uint64_t delayMs = 0;
        if (item.suffix && (!parseCount(*item.suffix, delayMs) || delayMs > 60000)) {
            error = "'" + item.text + "': expected a delay of 0 to 60000 ms after '+'";
            return std::nullopt;
        }
        Item it{Item::key, 0, item.first, item.last, std::chrono::milliseconds(delayMs)};
        std::string name = item.name;
        // rfind from position 0 tests for a prefix. "Tap:Pad:a" loses "Tap:" here and goes on as
        // "Pad:a".
        if (name.rfind("Tap:", 0) == 0) {
            it.tap = true;
            name = name.substr(4);
            if (name == "Close") {
                error = "'" + item.text + "': a window close is not tapped";
                return std::nullopt;
            }
        }
        if (name == "Close") {
            it.kind = Item::close;
        } else if (name.rfind("Pad:", 0) == 0) {
            it.kind = Item::pad;
            it.code = SDL_GameControllerGetButtonFromString(name.substr(4).c_str());
            if (it.code == SDL_CONTROLLER_BUTTON_INVALID) {
                error = "'" + item.text + "': unknown gamepad button '" + name.substr(4) + "'";
                return std::nullopt;
            }
        } else {
            it.code = SDL_GetScancodeFromName(name.c_str());
            if (it.code == SDL_SCANCODE_UNKNOWN) {
                error = "'" + item.text + "': unknown key '" + name + "'";
                return std::nullopt;
            }
        }
        input.items_.push_back(it);
    }
    return input;
}

// A close has no release, so it is done once pressed.
bool TestInput::pending() const {
    for (const Item& it : items_)
        if (!it.pressed || (!it.released && it.kind != Item::close)) return true;
    return false;
}

void TestInput::pushDue(std::uint64_t pass, std::chrono::steady_clock::time_point now) {
    // emplace keeps the first time for a pass. While a pause repeats the call for pass 8, a 300 ms
    // delay still counts from when pass 8 first came up.
    reached_.emplace(pass, now);
    // Releases go in a loop of their own: in "Z@6,Z@5" the release of the second item must come
    // before the press of the first, or Z would be up for pass 6.
    for (Item& it : items_) {
        if (!it.pressed || it.released || it.kind == Item::close || pass <= it.last) continue;
        it.released = true;
        if (it.kind == Item::key) pushKey(static_cast<SDL_Scancode>(it.code), false);
        if (it.kind == Item::pad) pushPad(static_cast<SDL_GameControllerButton>(it.code), false);
    }
    for (Item& it : items_) {
        if (it.pressed || pass < it.first) continue;
        const auto came = reached_.find(it.first);
        if (came == reached_.end() || now < came->second + it.delay) continue;
        it.pressed = true;
        if (it.kind == Item::key) pushKey(static_cast<SDL_Scancode>(it.code), true);
        if (it.kind == Item::pad) pushPad(static_cast<SDL_GameControllerButton>(it.code), true);
        // The release follows in the same call, whatever the item's last pass is.
        if (it.tap) {
            it.released = true;
            if (it.kind == Item::key) pushKey(static_cast<SDL_Scancode>(it.code), false);
            if (it.kind == Item::pad) pushPad(static_cast<SDL_GameControllerButton>(it.code), false);
        }
        if (it.kind == Item::close) {
            SDL_Event e{};
            e.type = SDL_QUIT;
            SDL_PushEvent(&e);
        }
    }
}

}  // namespace sim

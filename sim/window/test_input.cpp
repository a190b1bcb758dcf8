#include "test_input.hpp"

#include <charconv>

namespace sim {
namespace {

bool number(const std::string& s, std::uint64_t& out) {
    if (s.empty()) return false;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

void pushKey(SDL_Scancode code, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = 0;
    e.key.keysym.scancode = code;
    e.key.keysym.sym = SDL_GetKeyFromScancode(code);
    SDL_PushEvent(&e);
}

void pushPad(SDL_GameControllerButton button, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP;
    e.cbutton.which = TestInput::scriptedPad;
    e.cbutton.button = static_cast<Uint8>(button);
    e.cbutton.state = down ? SDL_PRESSED : SDL_RELEASED;
    SDL_PushEvent(&e);
}

}  // namespace

std::optional<TestInput> TestInput::parse(const std::string& text, std::string& error) {
    TestInput input;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t comma = text.find(',', start);
        if (comma == std::string::npos) comma = text.size();
        const std::string item = text.substr(start, comma - start);
        start = comma + 1;
        const std::size_t at = item.rfind('@');
        if (at == std::string::npos) {
            error = "'" + item + "': expected NAME@PASS or NAME@FIRST-LAST";
            return std::nullopt;
        }
        const std::string name = item.substr(0, at);
        std::string range = item.substr(at + 1);
        std::uint64_t delayMs = 0;
        if (const std::size_t plus = range.find('+'); plus != std::string::npos) {
            if (!number(range.substr(plus + 1), delayMs) || delayMs > 60000) {
                error = "'" + item + "': expected a delay of 0 to 60000 ms after '+'";
                return std::nullopt;
            }
            range.resize(plus);
        }
        Item it{Item::key, 0, 0, 0, std::chrono::milliseconds(delayMs)};
        if (name == "Close") {
            it.kind = Item::close;
        } else if (name.rfind("Pad:", 0) == 0) {
            it.kind = Item::pad;
            it.code = SDL_GameControllerGetButtonFromString(name.substr(4).c_str());
            if (it.code == SDL_CONTROLLER_BUTTON_INVALID) {
                error = "'" + item + "': unknown gamepad button '" + name.substr(4) + "'";
                return std::nullopt;
            }
        } else {
            it.code = SDL_GetScancodeFromName(name.c_str());
            if (it.code == SDL_SCANCODE_UNKNOWN) {
                error = "'" + item + "': unknown key '" + name + "'";
                return std::nullopt;
            }
        }
        const std::size_t dash = range.find('-');
        const bool ok = dash == std::string::npos
                            ? number(range, it.first) && (it.last = it.first, true)
                            : number(range.substr(0, dash), it.first) && number(range.substr(dash + 1), it.last);
        if (!ok || it.first == 0 || it.last < it.first) {
            error = "'" + item + "': passes are numbered from 1, as N or FIRST-LAST with FIRST <= LAST";
            return std::nullopt;
        }
        input.items_.push_back(it);
    }
    return input;
}

bool TestInput::pending() const {
    for (const Item& it : items_)
        if (!it.pressed || (!it.released && it.kind != Item::close)) return true;
    return false;
}

void TestInput::pushDue(std::uint64_t pass, std::chrono::steady_clock::time_point now) {
    reached_.emplace(pass, now);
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
        if (it.kind == Item::close) {
            SDL_Event e{};
            e.type = SDL_QUIT;
            SDL_PushEvent(&e);
        }
    }
}

}  // namespace sim

/*
 * Turns a script into a list of holds once, then answers for each pass which buttons are down by
 * scanning that list.
 */
#include "press_script.hpp"

#include "pass_items.hpp"

namespace sim {
namespace {

bool knownButton(const std::string& b) { return b == "A" || b == "B" || b == "Reset" || b == "Flash"; }

}  // namespace

std::optional<PressScript> PressScript::parse(const std::string& text, std::string& error) {
    const auto items = parsePassItems(text, false, error);
    // Suffixes are refused here, so "A@1+x" is an error.
    if (!items) return std::nullopt;
    PressScript script;
    for (const PassItem& item : *items) {
        if (!knownButton(item.name)) {
            error = "'" + item.text + "': unknown button '" + item.name + "' (A, B, Reset or Flash)";
            return std::nullopt;
        }
        script.holds_.push_back({item.name, item.first, item.last});
    }
    return script;
}

// Holds may overlap and come in any order, as each one only sets its button. Both ends count:
// B@20-25 covers six passes. The last else can stand for Flash because parse() admits no other
// names.
Buttons PressScript::at(std::uint64_t pass) const {
    Buttons b;
    for (const Hold& h : holds_) {
        if (pass < h.first || pass > h.last) continue;
        if (h.button == "A") b.a = true;
        else if (h.button == "B") b.b = true;
        else if (h.button == "Reset") b.reset = true;
        else b.flash = true;
    }
    return b;
}

}  // namespace sim

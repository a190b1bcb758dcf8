#include "press_script.hpp"

#include <charconv>

namespace sim {
namespace {

bool parseNumber(const std::string& s, std::uint64_t& out) {
    if (s.empty()) return false;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

bool knownButton(const std::string& b) { return b == "A" || b == "B" || b == "Reset" || b == "Flash"; }

}  // namespace

std::optional<PressScript> PressScript::parse(const std::string& text, std::string& error) {
    PressScript script;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t comma = text.find(',', start);
        if (comma == std::string::npos) comma = text.size();
        const std::string item = text.substr(start, comma - start);
        start = comma + 1;
        if (item.empty()) {
            if (text.empty()) break;
            error = "empty item in press script '" + text + "'";
            return std::nullopt;
        }
        const std::size_t at = item.find('@');
        if (at == std::string::npos) {
            error = "'" + item + "': expected BUTTON@PASS or BUTTON@FIRST-LAST";
            return std::nullopt;
        }
        Hold h;
        h.button = item.substr(0, at);
        if (!knownButton(h.button)) {
            error = "'" + item + "': unknown button '" + h.button + "' (A, B, Reset or Flash)";
            return std::nullopt;
        }
        const std::string range = item.substr(at + 1);
        const std::size_t dash = range.find('-');
        const bool ok = dash == std::string::npos
                            ? parseNumber(range, h.first) && (h.last = h.first, true)
                            : parseNumber(range.substr(0, dash), h.first) && parseNumber(range.substr(dash + 1), h.last);
        if (!ok || h.first == 0 || h.last < h.first) {
            error = "'" + item + "': passes are numbered from 1, as N or FIRST-LAST with FIRST <= LAST";
            return std::nullopt;
        }
        script.holds_.push_back(h);
    }
    return script;
}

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

/*
 * Splits the text at its commas, then cuts each item at its last '@' into a name and a pass range
 * whose numbers parseCount reads. The first faulty item ends the parse, so a caller gets the full
 * list or only an error.
 */
#include "pass_items.hpp"

#include <charconv>

namespace sim {

// For an unsigned type from_chars takes no sign, space or prefix and reports overflow. The pointer
// test then refuses leftovers: "12x" fails, though out is 12 by then.
bool parseCount(const std::string& s, std::uint64_t& out) {
    if (s.empty()) return false;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

std::optional<std::vector<PassItem>> parsePassItems(const std::string& text, bool allowSuffix, std::string& error) {
    std::vector<PassItem> items;
    if (text.empty()) return items;
    std::size_t start = 0;
    // The <= makes a trailing comma count as an empty item: after "A@1," start is 4, the text's
    // size, so the list is refused.
    while (start <= text.size()) {
        std::size_t comma = text.find(',', start);
        if (comma == std::string::npos) comma = text.size();
        PassItem item;
        item.text = text.substr(start, comma - start);
        start = comma + 1;
        if (item.text.empty()) {
            error = "empty item in '" + text + "'";
            return std::nullopt;
        }
        const std::size_t at = item.text.rfind('@');
        if (at == std::string::npos) {
            error = "'" + item.text + "': expected NAME@PASS or NAME@FIRST-LAST";
            return std::nullopt;
        }
        item.name = item.text.substr(0, at);
        std::string range = item.text.substr(at + 1);
        // The suffix is cut off before the numbers are read. When it is not allowed, '+' stays in
        // the range and parseCount fails on it.
        if (const std::size_t plus = range.find('+'); allowSuffix && plus != std::string::npos) {
            item.suffix = range.substr(plus + 1);
            range.resize(plus);
        }
        const std::size_t dash = range.find('-');
        const bool ok = dash == std::string::npos
                            ? parseCount(range, item.first) && (item.last = item.first, true)
                            : parseCount(range.substr(0, dash), item.first) &&
                                  parseCount(range.substr(dash + 1), item.last);
        if (!ok || item.first == 0 || item.last < item.first) {
            error = "'" + item.text + "': passes are numbered from 1, as N or FIRST-LAST with FIRST <= LAST";
            return std::nullopt;
        }
        items.push_back(std::move(item));
    }
    return items;
}

}  // namespace sim

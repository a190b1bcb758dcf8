#pragma once
// Lists of things by pass number, as the front-ends' scripts write them:
// "NAME@N" or "NAME@FIRST-LAST", separated by commas, passes counted from 1.
// The name is what comes before the last '@' (so that it may hold one); a
// caller that allows it may follow the passes with "+SUFFIX".
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim {

struct PassItem {
    std::string text;    // the whole item, for messages
    std::string name;
    std::uint64_t first = 0, last = 0;
    std::optional<std::string> suffix;  // what follows '+', when there is one
};

// The items of text (empty text: none). On a mistake returns nothing and
// sets error to a message that names the faulty item.
std::optional<std::vector<PassItem>> parsePassItems(const std::string& text, bool allowSuffix, std::string& error);

// A whole decimal number, nothing else.
bool parseCount(const std::string& text, std::uint64_t& out);

}  // namespace sim

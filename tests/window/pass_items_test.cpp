// Lists by pass number ("NAME@N,NAME@FIRST-LAST"): what they read as, and
// the message for what they cannot be; the press script on top of them.
#include <gtest/gtest.h>

#include "sim/pass_items.hpp"
#include "sim/press_script.hpp"

namespace {

TEST(PassItems, ReadNamesAndPassRanges) {
    struct Case {
        const char* text;
        bool allowSuffix;
        // Name, first pass, last pass and suffix. A single pass has first equal to last, so
        // P@8+300 reads as P, 8, 8 and "300". No suffix is nullopt, while a bare plus sign gives
        // an empty string; the two must stay distinct.
        std::vector<std::tuple<std::string, std::uint64_t, std::uint64_t, std::optional<std::string>>> items;
    };
    const Case cases[] = {
        {"", false, {}},
        {"A@1", false, {{"A", 1, 1, std::nullopt}}},
        {"A@10,Reset@20-25", false, {{"A", 10, 10, std::nullopt}, {"Reset", 20, 25, std::nullopt}}},
        {"Keypad @@3", false, {{"Keypad @", 3, 3, std::nullopt}}},  // the last '@' ends the name
        {"P@8+300,N@6-7+0", true, {{"P", 8, 8, "300"}, {"N", 6, 7, "0"}}},
        {"P@8+", true, {{"P", 8, 8, ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string error;
        const auto items = sim::parsePassItems(c.text, c.allowSuffix, error);
        ASSERT_TRUE(items.has_value()) << error;
        // The count must match before the loop indexes the parsed items.
        ASSERT_EQ(items->size(), c.items.size());
        for (std::size_t i = 0; i < c.items.size(); ++i) {
            const auto& [name, first, last, suffix] = c.items[i];
            EXPECT_EQ((*items)[i].name, name);
            EXPECT_EQ((*items)[i].first, first);
            EXPECT_EQ((*items)[i].last, last);
            EXPECT_EQ((*items)[i].suffix, suffix);
        }
    }
}

// Each text breaks one rule: a missing pass, an empty item at either end, pass 0, a reversed
// range, or something that is no number. The twenty-digit pass is above the largest 64-bit value,
// about 1.8e19, and must be refused, not wrapped.
TEST(PassItems, RefuseWhatIsNotAPassList) {
    struct Case {
        const char* text;
        bool allowSuffix;
        // Only a part of the error has to match.
        const char* message;
    };
    const Case cases[] = {
        {"A", false, "'A': expected NAME@PASS or NAME@FIRST-LAST"},
        {"A@1,", false, "empty item in 'A@1,'"},
        {",A@1", false, "empty item"},
        {"A@0", false, "'A@0': passes are numbered from 1"},
        {"A@5-2", false, "FIRST <= LAST"},
        {"A@x", false, "'A@x': passes are numbered"},
        {"A@1-", false, "'A@1-': passes are numbered"},
        {"A@-3", false, "'A@-3': passes are numbered"},
        {"A@1+5", false, "'A@1+5': passes are numbered"},  // no suffix where none is allowed
        {"A@99999999999999999999", false, "passes are numbered"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string error;
        EXPECT_FALSE(sim::parsePassItems(c.text, c.allowSuffix, error).has_value());
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

TEST(PressScript, HoldsEachButtonForItsPasses) {
    std::string error;
    const auto script = sim::PressScript::parse("A@2,B@3-4,Reset@4,Flash@6", error);
    ASSERT_TRUE(script.has_value()) << error;
    struct Case {
        std::uint64_t pass;
        // In the order A, B, Reset, Flash. Pass 4 lies in both B@3-4 and Reset@4, so two buttons
        // are held at once; passes 1 and 5 lie in no item, so none is.
        sim::Buttons held;
    };
    const Case cases[] = {
        {1, {}},
        {2, {true, false, false, false}},
        {3, {false, true, false, false}},
        {4, {false, true, true, false}},
        {5, {}},
        {6, {false, false, false, true}},
    };
    for (const Case& c : cases) EXPECT_EQ(script->at(c.pass), c.held) << "pass " << c.pass;

    // Start@2 is a well-formed item, so the refusal comes from the button name, and the valid A@1
    // before it does not save the script. The message quotes just the item at fault.
    EXPECT_FALSE(sim::PressScript::parse("A@1,Start@2", error).has_value());
    EXPECT_NE(error.find("'Start@2': unknown button 'Start' (A, B, Reset or Flash)"), std::string::npos) << error;
}

}  // namespace

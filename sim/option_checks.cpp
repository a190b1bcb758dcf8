/*
 * Builds the checks that options attach to their values. Each pairs a text naming the accepted
 * values with a function that returns an empty string for a good value and the complaint
 * otherwise. The integer checks share parseWholeNumber, which takes digits only, so signedNumber
 * strips the minus sign before calling it.
 */
#include "option_checks.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace sim {
namespace {

bool allDigits(const std::string& text) {
    // The largest 64-bit value has 20 digits. A text of that length can still overflow, which
    // from_chars reports to the caller.
    if (text.empty() || text.size() > 20) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

std::string rangeText(const std::string& min, const std::string& max) { return "from " + min + " to " + max; }

}  // namespace

// Takes no sign, space or suffix, and writes value only on success.
bool parseWholeNumber(const std::string& text, std::uint64_t max, std::uint64_t& value) {
    if (!allDigits(text)) return false;
    std::uint64_t v = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    if (r.ec != std::errc() || r.ptr != text.data() + text.size() || v > max) return false;
    value = v;
    return true;
}

cmdline::Check wholeNumber(std::uint64_t min, std::uint64_t max) {
    const std::string range = rangeText(std::to_string(min), std::to_string(max));
    return cmdline::Check(
        range, [min, max, range](const std::string& text) -> std::string {
            std::uint64_t v = 0;
            if (!parseWholeNumber(text, max, v) || v < min) return "expected a whole number " + range + ", got '" + text + "'";
            return {};
        });
}

cmdline::Check signedNumber(std::int64_t min, std::int64_t max) {
    const std::string range = rangeText(std::to_string(min), std::to_string(max));
    return cmdline::Check(
        range, [min, max, range](const std::string& text) -> std::string {
            const bool negative = !text.empty() && text[0] == '-';
            const std::string digits = negative ? text.substr(1) : text;
            std::uint64_t magnitude = 0;
            // For a negative text the bound is the magnitude of min, taken in unsigned arithmetic
            // so that even the lowest 64-bit value has one; a min of -5 gives 5.
            bool ok = parseWholeNumber(digits, negative ? 0u - static_cast<std::uint64_t>(min) : static_cast<std::uint64_t>(max),
                                       magnitude);
            // With a positive min the bound above wraps to a huge number, so a minus sign is let
            // through here only before zero.
            if (ok && negative && min >= 0) ok = magnitude == 0;
            if (ok) {
                // Magnitudes are within the range's bound here, so the value is representable.
                const std::int64_t v = negative ? static_cast<std::int64_t>(0u - magnitude) : static_cast<std::int64_t>(magnitude);
                // The bound above covers only one end: in a range from -10 to -5, "-3" passes it
                // and is refused here.
                ok = v >= min && v <= max;
            }
            if (!ok) return "expected a whole number " + range + ", got '" + text + "'";
            return {};
        });
}

cmdline::Check zeroOrRealNumber(double min, double max) {
    char text[64];
    std::snprintf(text, sizeof text, "0 or a number from %g to %g", min, max);
    const std::string range = text;
    return cmdline::Check(
        range, [min, max, range](const std::string& value) -> std::string {
            double v = 0;
            const auto r = std::from_chars(value.data(), value.data() + value.size(), v);
            // The whole text must be used up: "1.5x" fails although from_chars reads 1.5 from it.
            const bool parsed = !value.empty() && r.ec == std::errc() && r.ptr == value.data() + value.size();
            // from_chars also reads "inf" and "nan", which isfinite turns away. Zero passes even
            // when it lies outside min to max.
            if (!parsed || !std::isfinite(v) || !(v == 0 || (v >= min && v <= max)))
                return "expected " + range + ", got '" + value + "'";
            return {};
        });
}

cmdline::Check fileName() {
    return cmdline::Check("FILE", [](const std::string& text) -> std::string { return text.empty() ? "an empty file name" : ""; });
}

}  // namespace sim

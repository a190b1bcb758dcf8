#pragma once
// Checks of command-line option values, refused as usage errors: numbers
// unless plainly written and in range (whole numbers are decimal digits only:
// no sign, no spaces, no 0x; real numbers are finite), and empty file names.
#include <cstdint>
#include <string>

#include "command_line/check.hpp"

namespace sim {

// A whole number from min to max.
cmdline::Check wholeNumber(std::uint64_t min, std::uint64_t max);
// A whole number from min to max, with an optional leading '-'.
cmdline::Check signedNumber(std::int64_t min, std::int64_t max);
// 0, or a real number from min to max.
cmdline::Check zeroOrRealNumber(double min, double max);

// A file name: not empty.
cmdline::Check fileName();

// Reads text as a whole number of at most max; false when it is not one.
bool parseWholeNumber(const std::string& text, std::uint64_t max, std::uint64_t& value);

}  // namespace sim

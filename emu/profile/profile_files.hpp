#pragma once
// The names of the files --profile-out writes in its directory.
#include <array>
#include <string_view>

namespace emu {

constexpr std::array<std::string_view, 4> profileFileNames = {"stacks.folded", "flame.svg", "passes.svg", "listing.txt"};

}  // namespace emu

#pragma once
// How flash wait states reach the core's cycle count. Whether the chip's
// flash has a prefetch buffer is not established, so the emulator offers two
// models and the firmware is measured under both.
//
// W is the flash controller's wait states (FLASHTIM: an access takes W + 1
// clocks). Code and data in RAM never wait.
//
//   prefetch  a prefetch hides straight-line fetches; W extra cycles after
//             each taken branch into flash (and each exception entry and
//             return whose target is in flash); data reads from flash cost
//             what RAM reads cost.
//   uncached  no prefetch and no line buffer: every 32-bit instruction fetch
//             from flash and every data read from flash waits W extra cycles
//             on the core's one bus. Execution fetches one aligned word for
//             each word it enters: straight-line code one fetch per word,
//             a taken branch one at its target (a 32-bit instruction that
//             straddles two words fetches both).
#include <cstdint>
#include <optional>
#include <string_view>

namespace emu {

enum class FlashModel : std::uint8_t { prefetch, uncached };

constexpr std::string_view nameOf(FlashModel m) { return m == FlashModel::prefetch ? "prefetch" : "uncached"; }

constexpr std::optional<FlashModel> flashModelNamed(std::string_view name) {
    if (name == "prefetch") return FlashModel::prefetch;
    if (name == "uncached") return FlashModel::uncached;
    return std::nullopt;
}

}  // namespace emu

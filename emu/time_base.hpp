#pragma once
// Device time: core cycles turned into nanoseconds at the core clock in
// force, which the firmware changes (the PLL).
#include <cstdint>

#include "state_archive.hpp"

namespace emu {

class TimeBase {
public:
    explicit TimeBase(std::uint32_t hz) : hz_(hz) {}

    std::uint64_t ns(std::uint64_t cycles) const {
        const unsigned __int128 elapsed = static_cast<unsigned __int128>(cycles - cyclesAtChange_) * 1'000'000'000u;
        return nsAtChange_ + static_cast<std::uint64_t>(elapsed / hz_);
    }
    // The clock becomes hz at cycles (hz > 0).
    void setHz(std::uint64_t cycles, std::uint32_t hz) {
        nsAtChange_ = ns(cycles);
        cyclesAtChange_ = cycles;
        hz_ = hz;
    }
    // The clock stopped at cycles: time stands until setHz.
    void freeze(std::uint64_t cycles) {
        nsAtChange_ = ns(cycles);
        cyclesAtChange_ = cycles;
    }
    std::uint32_t hz() const { return hz_; }

    // Snapshots (state_archive.hpp): at the archive's cycle count, the time
    // must fit 63 bits.
    void state(state::Archive& a) {
        a.field(hz_, "the core clock of the time base", std::uint32_t{1}, ~std::uint32_t{0});
        a.field(nsAtChange_, "the time of the last clock change", std::uint64_t{0}, std::uint64_t{1} << 62);
        a.field(cyclesAtChange_, "the cycle of the last clock change", std::uint64_t{0}, a.now());
        if (!a.loading() || !a.ok()) return;
        const unsigned __int128 elapsed = static_cast<unsigned __int128>(a.now() - cyclesAtChange_) * 1'000'000'000u / hz_;
        a.check(elapsed < (std::uint64_t{1} << 62), "the time", "the device time must fit 63 bits");
    }

private:
    std::uint32_t hz_;
    std::uint64_t nsAtChange_ = 0;
    std::uint64_t cyclesAtChange_ = 0;
};

}  // namespace emu

#pragma once
// The LCD's parallel bus as the controller sees it on the pins (which pins:
// boards/lpc11u68/wiring.hpp, shared with the firmware):
//   D0-D15   the word, taken when WR rises
//   CD       low: a register index; high: data
//   WR       the controller takes the word on the rising edge
//   RD       must stay high while writing
//   RESET    low resets the controller
// Words go to the same LCD controller model the desktop build drives.
// Writes that break the protocol are counted (and still passed on); WR
// edges while RESET is low are ignored, as the controller ignores them.
#include <cstdint>
#include <string>
#include <vector>

#include "gpio.hpp"
#include "models/lcd/lcd_controller.hpp"
#include "boards/lpc11u68/wiring.hpp"
#include "models/state_archive.hpp"

namespace emu {

class LcdBus final : public PinWatcher {
public:
    static constexpr int dataPort = wiring::lcd::dataPort, dataShift = wiring::lcd::dataShift;
    static constexpr std::uint32_t dataPins = wiring::lcd::dataPins;
    static constexpr int cdPort = wiring::lcd::cd.port;
    static constexpr std::uint32_t cdPin = wiring::lcd::cd.bit();
    // WR, RD and RESET share a port: one read of its levels sees all three.
    static constexpr int controlPort = wiring::lcd::wr.port;
    static_assert(wiring::lcd::rd.port == wiring::lcd::wr.port && wiring::lcd::reset.port == wiring::lcd::wr.port);
    static constexpr std::uint32_t wrPin = wiring::lcd::wr.bit(), rdPin = wiring::lcd::rd.bit(),
                                   resetPin = wiring::lcd::reset.bit();

    struct Violations {
        std::uint64_t readLow = 0;       // WR rose while RD was low
        std::uint64_t dataUndriven = 0;  // WR rose while some data line was not an output
        std::uint64_t cdUndriven = 0;    // WR rose while CD was not an output
        std::uint64_t total() const { return readLow + dataUndriven + cdUndriven; }
    };

    // A word as the controller took it: CD's level and the data lines.
    struct Word {
        bool data;  // CD high
        std::uint16_t word;
        friend bool operator==(const Word&, const Word&) = default;
    };

    LcdBus(Gpio& gpio, model::LcdController& lcd);
    ~LcdBus() override;
    LcdBus(const LcdBus&) = delete;
    LcdBus& operator=(const LcdBus&) = delete;

    void pinsChanged(int port, std::uint32_t before, std::uint32_t after) override;
    // While deaf, level changes are not bus activity (the pins settling at power-on).
    void setDeaf(bool deaf) { deaf_ = deaf; }

    const Violations& violations() const { return violations_; }
    std::uint64_t words() const { return words_; }
    std::uint64_t resets() const { return resets_; }
    // WR edges while RESET was low: the controller ignores them.
    std::uint64_t ignoredInReset() const { return ignoredInReset_; }
    // One line per kind of violation seen; empty if none.
    std::string report() const;
    // Appends every word taken from now on to *to (nullptr: stop).
    void record(std::vector<Word>* to) { record_ = to; }

private:
    // WR rose (the control port's levels are the ones after the edge).
    void wrRose();
    // Out of line: WR rose in reset or breaking the protocol.
    [[gnu::noinline]] void unusualWord(std::uint32_t control);
    // The controller takes the word on the pins.
    void take();
    // GpioPins::latchSteady, latchWord and latchWords: whether each rise of
    // WR takes a data word while the bus writes move only `moved` of port's
    // pins, and the word (take() when that holds, with the data port's
    // levels given), or n of them in order.
    bool steadyWords(unsigned port, std::uint32_t moved) const;
    void takeData(std::uint32_t dataLevel);
    void takeData(const std::uint32_t* dataLevels, std::uint32_t n);
    // Out of line, so that the path of every word stays free of the vector's growth.
    [[gnu::noinline]] void recordAndTake(Word w);
    Gpio& gpio_;
    model::LcdController& lcd_;
    Violations violations_;
    std::uint64_t words_ = 0;
    std::uint64_t resets_ = 0;
    std::uint64_t ignoredInReset_ = 0;
    bool deaf_ = false;
    std::vector<Word>* record_ = nullptr;
public:
    // Snapshots: the state that reset() sets (state_archive.hpp).
    void state(state::Archive& a);
};

}  // namespace emu

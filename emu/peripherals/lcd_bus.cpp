/*
 * Turns pin levels into words for the LCD controller model. A word comes in by one of two paths:
 * pinsChanged() sees WR rise and take() reads the word off the pins, or, while steadyWords()
 * holds, takeData() is handed the data port's levels. Both paths add to words_ and, while a
 * recording is set, go through recordAndTake(), so counts and recordings don't depend on the path.
 * The constructor registers the bus with the GPIO and the destructor takes it off again.
 */
#include "lcd_bus.hpp"

namespace emu {

LcdBus::LcdBus(Gpio& gpio, model::LcdController& lcd) : gpio_(gpio), lcd_(lcd) {
    gpio_.watch(this, controlPort, wrPin, Gpio::Edge::rising);
    gpio_.watch(this, controlPort, resetPin, Gpio::Edge::falling);
    // The callbacks capture nothing, so each gets the bus back through its void* argument.
    gpio_.setLatch(
        this, controlPort, wrPin, [](void* bus) { static_cast<LcdBus*>(bus)->wrRose(); }, this,
        [](void* bus, unsigned port, std::uint32_t moved) { return static_cast<LcdBus*>(bus)->steadyWords(port, moved); },
        [](void* bus, std::uint32_t level) { static_cast<LcdBus*>(bus)->takeData(level); },
        [](void* bus, const std::uint32_t* levels, std::uint32_t n) { static_cast<LcdBus*>(bus)->takeData(levels, n); });
}

bool LcdBus::steadyWords(unsigned port, std::uint32_t moved) const {
    // The usual word (wrRose()'s test) with CD high, and the writes moving
    // nothing of it but the data lines.
    const std::uint32_t control = gpio_.level(controlPort);
    // takeData() tests none of this and takes each word as data, so whatever would make wrRose()
    // ignore the word, count a violation or write an index has to answer false here.
    if (deaf_ || (control & (rdPin | resetPin)) != (rdPin | resetPin) || (gpio_.direction(dataPort) & dataPins) != dataPins ||
        (gpio_.direction(cdPort) & cdPin) == 0 || (gpio_.level(cdPort) & cdPin) == 0)
        return false;
    if (port != static_cast<unsigned>(dataPort)) return false;
    // If the data lines share their port with the control lines or CD, a write there could move
    // those too and break the conditions above. With a data port of its own, others is 0 and each
    // move on that port passes.
    const std::uint32_t others = (dataPort == controlPort ? rdPin | resetPin | wrPin : 0u) | (dataPort == cdPort ? cdPin : 0u);
    return (moved & others) == 0;
}

void LcdBus::takeData(std::uint32_t dataLevel) {
    const auto word = static_cast<std::uint16_t>((dataLevel & dataPins) >> dataShift);
    ++words_;
    if (record_ != nullptr) return recordAndTake({true, word});
    lcd_.writeData(word);
}

void LcdBus::takeData(const std::uint32_t* dataLevels, std::uint32_t n) {
    words_ += n;
    if (record_ != nullptr) {
        // One word at a time, to keep the recording in bus order. Were dataShift 5, levels of
        // 0x24680 would give the word 0x1234.
        for (std::uint32_t i = 0; i < n; ++i) recordAndTake({true, static_cast<std::uint16_t>((dataLevels[i] & dataPins) >> dataShift)});
        return;
    }
    lcd_.writeData(dataLevels, n, dataPins, dataShift);
}

LcdBus::~LcdBus() { gpio_.unwatchAll(this); }

void LcdBus::pinsChanged(int port, std::uint32_t before, std::uint32_t after) {
    if (port != controlPort || deaf_) return;
    // Reset is handled before WR: if one change drops RESET and raises WR, the model is reset and
    // wrRose() then finds RESET low and counts the edge as ignored.
    if ((before & resetPin) != 0 && (after & resetPin) == 0) {
        ++resets_;
        lcd_.reset();
    }
    if ((before & wrPin) == 0 && (after & wrPin) != 0) wrRose();
}

void LcdBus::wrRose() {
    if (deaf_) return;
    // The usual word first: RD and RESET high and every line an output.
    const std::uint32_t control = gpio_.level(controlPort);
    if ((control & (rdPin | resetPin)) != (rdPin | resetPin) || (gpio_.direction(dataPort) & dataPins) != dataPins ||
        (gpio_.direction(cdPort) & cdPin) == 0)
        return unusualWord(control);
    take();
}

void LcdBus::unusualWord(std::uint32_t control) {
    // An edge in reset counts neither as a word nor as a violation. Outside reset the tests below
    // are independent: one word written with RD low and CD undriven adds 1 to both counters, so
    // total() can exceed the number of bad words.
    if ((control & resetPin) == 0) {
        ++ignoredInReset_;
        return;
    }
    if ((control & rdPin) == 0) ++violations_.readLow;
    if ((gpio_.direction(dataPort) & dataPins) != dataPins) ++violations_.dataUndriven;
    if ((gpio_.direction(cdPort) & cdPin) == 0) ++violations_.cdUndriven;
    take();
}

void LcdBus::take() {
    const auto word = static_cast<std::uint16_t>((gpio_.level(dataPort) & dataPins) >> dataShift);
    ++words_;
    const bool data = (gpio_.level(cdPort) & cdPin) != 0;
    if (record_ != nullptr) return recordAndTake({data, word});
    if (data) lcd_.writeData(word);
    else lcd_.writeIndex(word);
}

void LcdBus::recordAndTake(Word w) {
    record_->push_back(w);
    if (w.data) lcd_.writeData(w.word);
    else lcd_.writeIndex(w.word);
}

namespace {

// "P1.24" for port 1 pin 24.
std::string pinName(unsigned port, unsigned pin) { return "P" + std::to_string(port) + "." + std::to_string(pin); }

}  // namespace

std::string LcdBus::report() const {
    namespace lcd = wiring::lcd;
    std::string r;
    const auto line = [&](std::uint64_t n, const std::string& what) {
        if (n != 0) r += std::to_string(n) + " LCD bus writes " + what + "\n";
    };
    line(violations_.readLow, "with RD (" + pinName(lcd::rd.port, lcd::rd.pin) + ") low");
    line(violations_.dataUndriven, "with data lines (" + pinName(lcd::dataPort, lcd::dataShift) + "-" +
                                       pinName(lcd::dataPort, lcd::dataShift + 15) + ") not all outputs");
    line(violations_.cdUndriven, "with CD (" + pinName(lcd::cd.port, lcd::cd.pin) + ") not an output");
    return r;
}

// --- Snapshots -------------------------------------------------------------

void LcdBus::state(state::Archive& a) {
    // The order of these calls is the snapshot's layout. record_ stays out, as it points to a
    // caller's vector.
    a.field(violations_.readLow);
    a.field(violations_.dataUndriven);
    a.field(violations_.cdUndriven);
    a.field(words_);
    a.field(resets_);
    a.field(ignoredInReset_);
    a.flag(deaf_, "deaf");
}

}  // namespace emu

// The own core's side of native translation: when a block is translated,
// and how its code is entered (with the plan of its bus writes made at the
// block's entry, which its code was made for).
#include <cstddef>
#include <type_traits>

#include "emu/core/own/own_cpu.hpp"
#include "emu/peripherals/gpio_pins.hpp"
#include "native_code_buffer.hpp"
#include "native_translator.hpp"

namespace emu {

namespace {

// The plan as the translated code is made for it (the pins' registers by
// their offset in GpioPins); not planned when there is none.
own::native::BusShape shapeOf(const GpioPins* pins, unsigned dataPort, unsigned latchPort, bool samePort, std::uint32_t keep,
                              std::uint32_t take, std::uint32_t dataDir, std::uint32_t dataUndriven, std::uint32_t dataWatched,
                              std::uint32_t latchPin, std::uint32_t latchDir, std::uint32_t latchUndriven) {
    static_assert(std::is_standard_layout_v<GpioPins>);
    own::native::BusShape s;
    if (pins == nullptr) return s;
    s.planned = true;
    s.dataOut = static_cast<std::uint32_t>(offsetof(GpioPins, out) + 4u * dataPort);
    s.dataLevel = static_cast<std::uint32_t>(offsetof(GpioPins, level) + 4u * dataPort);
    s.latchOut = static_cast<std::uint32_t>(offsetof(GpioPins, out) + 4u * latchPort);
    s.latchLevel = static_cast<std::uint32_t>(offsetof(GpioPins, level) + 4u * latchPort);
    s.keep = keep;
    s.take = take;
    s.dataDir = dataDir;
    s.dataUndriven = dataUndriven;
    s.dataWatched = dataWatched;
    s.latchPin = latchPin;
    s.latchDir = latchDir;
    s.latchUndriven = latchUndriven;
    s.samePort = samePort;
    return s;
}

// A batched plan's flush (Context::flush): the n stored values made into
// the data port's levels, as steadyBusWrite makes them; the pins as the
// last write leaves them (the latch port as each one does); then the words
// to the latch's listener.
void flushWords(own::native::Context* c, std::uint32_t n) {
    GpioPins& pins = *reinterpret_cast<GpioPins*>(c->pins);
    const std::uint32_t take = c->take, levelTake = c->take & c->dataDir;
    const std::uint32_t levelKept = (c->keptOut & c->dataDir) | c->undrivenLevel;
    pins.out[c->dataPort] = (c->words[n - 1] & take) | c->keptOut;
    for (std::uint32_t i = 0; i < n; ++i) c->words[i] = (c->words[i] & levelTake) | levelKept;
    pins.level[c->dataPort] = c->words[n - 1];
    pins.out[c->latchPort] = c->highOut;
    pins.level[c->latchPort] = c->highLevel;
    c->takeWords(c->latchContext, c->words.data(), n);
}

}  // namespace

own::native::BusShape OwnCpu::busShape() const {
    const BusPlan& p = busPlan_;
    own::native::BusShape s = shapeOf(p.pins, p.dataPort, p.latchPort, p.samePort, p.keep, p.take, p.dataDir, p.dataUndriven,
                                      p.dataWatched, p.latchPin, p.latchDir, p.latchUndriven);
    s.steady = s.planned && p.steady;
    s.word = s.steady && p.word != nullptr;
    s.batched = s.word && p.pins->latchWords != nullptr && p.dataWatched == 0;
    return s;
}

void OwnCpu::translateBlock(Block& b) {
    b.nativeTried = true;
    // (Every access that passes the range checks is then inside the arrays.)
    if (ramSize_ % 4 != 0 || flashSize_ % 4 != 0) return;
    own::native::Run run;
    const auto halfwords = static_cast<std::uint32_t>((b.end - b.base) >> 1);
    for (std::uint32_t i = 0; i < halfwords; i += b.slots[i].d.halfwords) {
        const Slot& s = b.slots[i];
        run.instructions.push_back(s.d);
        run.addresses.push_back(s.address);
        run.costs.push_back(s.cost);
    }
    run.handlers = own::blockHandlers(run.instructions);
    if (!own::native::translatable(run)) return;
    // Bus writes are made for the plan of this entry: without one, later.
    const own::native::BusShape shape = b.bus.planned ? busShape() : own::native::BusShape{};
    if (b.bus.planned && !shape.planned) {
        b.nativeTried = false;
        b.entries = 0;
        return;
    }
    own::native::Memory memory;
    memory.ramBase = ramBase_;
    memory.ramSize = ramSize_;
    memory.flashSize = flashSize_;
    memory.flashDataWait = flashDataWait_;
    own::native::Translation t;
    if (!own::native::translate(run, memory, shape, t)) return;
    if (!codeBuffer_) codeBuffer_ = std::make_unique<own::native::CodeBuffer>(codeBufferSize_);
    const void* code = codeBuffer_->place(t.bytes.data(), t.bytes.size());
    if (code == nullptr) {
        // Full: every translation goes, and the ones still wanted are made again.
        dropTranslations();
        b.nativeTried = true;
        code = codeBuffer_->place(t.bytes.data(), t.bytes.size());
        if (code == nullptr) return;
    }
    b.native = code;
    b.nativeAfter = std::move(t.after);
    b.nativeShape = shape;
    ++translations_;
}

std::uint32_t OwnCpu::enterNative(Block& b) {
    if (watchData_) return 0;  // (the interpreter tells the watcher of each access)
    if (b.native != nullptr && b.bus.planned && busShape() != b.nativeShape) {
        // Made for another plan of its bus writes: translated again, as any block.
        b.native = nullptr;
        b.nativeTried = false;
        b.entries = 0;
    }
    if (b.native == nullptr) {
        if (b.nativeTried || ++b.entries < nativeAfter_) return 0;
        translateBlock(b);
        if (b.native == nullptr) return 0;
    }
    if (b.bus.planned) {
        nativeContext_.pins = reinterpret_cast<std::uint8_t*>(busPlan_.pins);
        nativeContext_.latch = busPlan_.pins->latch;
        nativeContext_.latchContext = busPlan_.pins->latchContext;
        nativeContext_.keptOut = busPlan_.keptOut;
        nativeContext_.undrivenLevel = busPlan_.undrivenLevel;
        nativeContext_.highOut = busPlan_.highOut;
        nativeContext_.highLevel = busPlan_.highLevel;
        nativeContext_.word = busPlan_.word;
        nativeContext_.dataPort = busPlan_.dataPort;
        nativeContext_.latchPort = busPlan_.latchPort;
        nativeContext_.take = busPlan_.take;
        nativeContext_.dataDir = busPlan_.dataDir;
        nativeContext_.flush = &flushWords;
        nativeContext_.takeWords = busPlan_.pins->latchWords;
    }
    nativeContext_.ramData = ramData_;
    nativeContext_.flashData = flashData_;
    nativeContext_.ramCodeLines = ramCodeLines_.data();
    nativeContext_.waits = 0;
    ++nativeRuns_;
    return reinterpret_cast<own::native::Code>(const_cast<void*>(b.native))(&st_, &nativeContext_);
}

}  // namespace emu

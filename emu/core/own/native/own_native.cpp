// The own core's side of native translation: when a block is translated,
// how its code is entered, and the planned bus write the code calls.
#include "emu/core/own/own_cpu.hpp"
#include "emu/peripherals/gpio_pins.hpp"
#include "native_code_buffer.hpp"
#include "native_translator.hpp"

namespace emu {

void OwnCpu::translateBlock(Block& b) {
    b.nativeTried = true;
    own::native::Run run;
    const auto halfwords = static_cast<std::uint32_t>((b.end - b.base) >> 1);
    for (std::uint32_t i = 0; i < halfwords; i += b.slots[i].d.halfwords) {
        const Slot& s = b.slots[i];
        run.instructions.push_back(s.d);
        run.addresses.push_back(s.address);
        run.costs.push_back(s.cost);
    }
    run.handlers = own::blockHandlers(run.instructions);
    own::native::Memory memory;
    memory.ramBase = ramBase_;
    memory.ramSize = ramSize_;
    memory.flashSize = flashSize_;
    memory.flashDataWait = flashDataWait_;
    // (Every access that passes the range check is then inside the array.)
    if (ramSize_ % 4 != 0 || flashSize_ % 4 != 0) return;
    own::native::Translation t;
    if (!own::native::translate(run, memory, t)) return;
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
    ++translations_;
}

std::uint32_t OwnCpu::enterNative(Block& b) {
    if (watchData_) return 0;  // (the interpreter tells the watcher of each access)
    if (b.native == nullptr) {
        if (b.nativeTried || ++b.entries < nativeAfter_) return 0;
        translateBlock(b);
        if (b.native == nullptr) return 0;
    }
    nativeContext_.ramData = ramData_;
    nativeContext_.flashData = flashData_;
    nativeContext_.ramCodeLines = ramCodeLines_.data();
    nativeContext_.busWrite = &OwnCpu::nativeBusWrite;
    nativeContext_.busContext = this;
    nativeContext_.waits = 0;
    ++nativeRuns_;
    return reinterpret_cast<own::native::Code>(const_cast<void*>(b.native))(&st_, &nativeContext_);
}

// What the copy's planned bus write does (L_busWritePlanned in
// own_execute.cpp) with the data word and WR's low value.
bool OwnCpu::nativeBusWrite(void* context, std::uint32_t data, std::uint32_t low) {
    OwnCpu& cpu = *static_cast<OwnCpu*>(context);
    const BusPlan& plan = cpu.busPlan_;
    if (plan.pins == nullptr || (low & 1u) != 0) return false;
    GpioPins& pins = *plan.pins;
    const unsigned pd = plan.dataPort, p = plan.latchPort;
    const std::uint32_t dataOut = (pins.out[pd] & plan.keep) | (data & plan.take);
    const std::uint32_t dataLevel = (dataOut & plan.dataDir) | (pins.level[pd] & plan.dataUndriven);
    const std::uint32_t latch = plan.latchPin;
    const std::uint32_t out = plan.samePort ? dataOut : pins.out[p];
    const std::uint32_t before = plan.samePort ? dataLevel : pins.level[p];
    const std::uint32_t lowLevel = (out & ~latch & plan.latchDir) | (before & plan.latchUndriven);
    if (((pins.level[pd] ^ dataLevel) & plan.dataWatched) != 0 || ((before ^ lowLevel) & ~latch) != 0) return false;
    const std::uint32_t highOut = out | latch;
    const std::uint32_t highLevel = (highOut & plan.latchDir) | (lowLevel & plan.latchUndriven);
    pins.out[pd] = dataOut;
    pins.level[pd] = dataLevel;
    pins.out[p] = highOut;
    pins.level[p] = highLevel;
    if ((highLevel & ~lowLevel) != 0) pins.latch(pins.latchContext);
    return true;
}

}  // namespace emu

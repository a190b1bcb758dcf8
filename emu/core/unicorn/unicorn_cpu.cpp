// The Unicorn library (its Cortex-M0 model) as a core: translated blocks,
// cycles charged per block from the decode table, exceptions and devices
// through the host. Interrupts are taken between blocks.
#include <unicorn/unicorn.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <utility>
#include <vector>

#include "access_locator.hpp"
#include "block_cache.hpp"
#include "core/cpu.hpp"

namespace emu {

namespace {

// An address that no block starts at: uc_emu_start runs until we stop it.
constexpr std::uint64_t noUntil = 0xFFFF'FFFEu;
constexpr std::uint16_t wfiInstruction = 0xBF30, wfeInstruction = 0xBF20, yieldInstruction = 0xBF10;
constexpr std::uint32_t pageSize = 0x400;  // the core's page size with the M0 model
constexpr std::uint32_t noAddress = 0xFFFF'FFFFu;
// Interrupt numbers the core raises.
constexpr std::uint32_t intSvc = 2, intUnaligned = 4, intBreakpoint = 7, intExceptionExit = 8;

bool peripheralSpace(std::uint32_t a) {
    return (a >= 0x4000'0000 && a < 0x6000'0000) || (a >= 0xA000'0000 && a < 0xA010'0000) || a >= 0xE000'0000;
}

// Unmodelled peripheral space is mapped to the host on first use, a chunk
// this size (or the free part of it around the address) at a time: the
// library holds only about a thousand regions, so one per page would run
// out on a program that touches many pages.
constexpr std::uint64_t deviceChunk = 0x100'0000;

int ucRegister(CoreRegister r) {
    static constexpr int ids[] = {UC_ARM_REG_R0,  UC_ARM_REG_R1,  UC_ARM_REG_R2,      UC_ARM_REG_R3,  UC_ARM_REG_R4,
                                  UC_ARM_REG_R5,  UC_ARM_REG_R6,  UC_ARM_REG_R7,      UC_ARM_REG_R8,  UC_ARM_REG_R9,
                                  UC_ARM_REG_R10, UC_ARM_REG_R11, UC_ARM_REG_R12,     UC_ARM_REG_SP,  UC_ARM_REG_LR,
                                  UC_ARM_REG_PC,  UC_ARM_REG_XPSR, UC_ARM_REG_MSP,    UC_ARM_REG_PSP, UC_ARM_REG_PRIMASK,
                                  UC_ARM_REG_CONTROL};
    return ids[static_cast<std::size_t>(r)];
}

class UnicornCpu final : public Cpu {
public:
    UnicornCpu(CpuHost& host, CoreClock& clock, const CoreMemory& memory);
    ~UnicornCpu() override {
        if (uc_ != nullptr) uc_close(uc_);
    }

    CoreKind kind() const override { return CoreKind::unicorn; }
    const std::string& setupError() const override { return error_; }
    std::uint32_t reg(CoreRegister r) const override;
    void setReg(CoreRegister r, std::uint32_t value) override;
    void run() override { execute(0); }
    void step() override { execute(1); }
    void stop() override {
        stop_ = true;
        clock_.attention = 0;
        // Inside a device callback a stop would replay the block from its
        // start with the registers as they are now: the callback ends the
        // run after the accessing instruction instead (stopAfterAccess()).
        if (inDevice_) {
            stopInDevice_ = true;
            return;
        }
        if (running_) uc_emu_stop(uc_);
    }
    std::uint32_t accessPc(std::uint32_t address) const override;
    void invalidateCode(std::uint32_t address, std::uint32_t size) override {
        uc_ctl_remove_cache(uc_, address, static_cast<std::uint64_t>(address) + size);
        blocks_.clear();
    }
    void setWatched(const std::vector<std::uint32_t>& addresses) override {
        watched_ = addresses;
        if (skipWatchAt_ != pc_) skipWatchAt_ = noAddress;
    }
    void forgetWatchStop() override { skipWatchAt_ = noAddress; }
    void watchData(bool on) override;
    void observe(bool on) override { observe_ = on; }
    void setFlashTiming(FlashTiming timing) override;

    // Callbacks.
    void onBlock(std::uint32_t address, std::uint32_t size);
    void onInterrupt(std::uint32_t number);
    bool onUnmapped(uc_mem_type type, std::uint32_t address, int size, std::int64_t value);
    void onFlashRead() {
        clock_.cycles += flash_.waitStates;
        if (observe_) blockExtra_ += flash_.waitStates;
    }
    void onDataAccess(bool write, std::uint32_t address, int size) {
        host_.dataAccess(address, static_cast<unsigned>(size), write, accessPc(address));
    }
    std::uint64_t deviceRead(std::uint32_t address, unsigned size);
    void clearSpLowBits();
    void deviceWrite(std::uint32_t address, unsigned size, std::uint32_t value);

private:
    struct Page {
        UnicornCpu* cpu;
        std::uint32_t base;
    };
    void execute(std::size_t count);
    void decode(BlockInfo& b, std::uint32_t address, std::uint32_t size);
    const std::uint8_t* code(std::uint32_t address, std::uint32_t size) const;
    bool mapDevice(std::uint32_t base, std::uint32_t size);
    bool hookSpWrites(std::uint32_t address, std::uint32_t size);
    std::uint32_t exceptionReturnValue(std::uint32_t branch, std::uint32_t pc) const;
    std::array<std::uint32_t, 16> registers() const;
    void stopAfterAccess(std::uint32_t address, std::uint32_t value);
    // After a device access: a stop asked for inside it, or a bus fault.
    void afterDeviceAccess(std::uint32_t address, unsigned size, std::uint32_t value, bool write, BusResult result);

    CpuHost& host_;
    CoreClock& clock_;
    CoreMemory memory_;
    std::string error_;
    uc_engine* uc_ = nullptr;
    std::deque<Page> pages_;  // stable addresses for the device callbacks
    std::vector<std::pair<std::uint64_t, std::uint64_t>> mapped_;  // device ranges mapped so far: [base, end)
    uc_hook flashReadHook_ = 0, dataHook_ = 0;
    bool flashHookAdded_ = false;
    BlockCache blocks_;
    std::vector<std::uint32_t> watched_;
    FlashTiming flash_;
    // The library keeps bits 1:0 of a value an instruction writes to SP
    // (MOV or ADD to SP, MSR MSP or PSP); ARMv6-M ignores them. A code hook
    // on the instruction after each such write clears them: spWrites_ lists
    // the instructions found by decode(), spFixed_ the addresses hooked.
    std::vector<std::uint32_t> spWrites_, spFixed_;

    std::uint32_t pc_ = 0;
    bool stop_ = false, running_ = false, pcWritten_ = false, branched_ = true;
    bool observe_ = false;
    bool inDevice_ = false, stopInDevice_ = false;
    // A run ended by a stop inside a device callback goes on here (noAddress: none).
    std::uint32_t stoppedAfter_ = noAddress;
    std::uint32_t skipWatchAt_ = noAddress;
    std::uint64_t blockStart_ = 0;
    std::uint32_t blockAddress_ = 0, blockSize_ = 0;
    std::int64_t blockExtra_ = 0;
    BlockEnd previousEnd_ = BlockEnd::none;
    std::uint32_t previousEndAddress_ = 0;
    struct Fault {
        bool pending = false;
        CoreEvent event{CoreEventKind::busFault};
    } fault_;
};

void blockHook(uc_engine*, std::uint64_t address, std::uint32_t size, void* user) {
    static_cast<UnicornCpu*>(user)->onBlock(static_cast<std::uint32_t>(address), size);
}
void interruptHook(uc_engine*, std::uint32_t number, void* user) { static_cast<UnicornCpu*>(user)->onInterrupt(number); }
bool unmappedHook(uc_engine*, uc_mem_type type, std::uint64_t address, int size, std::int64_t value, void* user) {
    return static_cast<UnicornCpu*>(user)->onUnmapped(type, static_cast<std::uint32_t>(address), size, value);
}
void spFixHook(uc_engine*, std::uint64_t, std::uint32_t, void* user) { static_cast<UnicornCpu*>(user)->clearSpLowBits(); }
void flashReadHook(uc_engine*, uc_mem_type, std::uint64_t, int, std::int64_t, void* user) {
    static_cast<UnicornCpu*>(user)->onFlashRead();
}
void dataHook(uc_engine*, uc_mem_type type, std::uint64_t address, int size, std::int64_t, void* user) {
    static_cast<UnicornCpu*>(user)->onDataAccess(type == UC_MEM_WRITE, static_cast<std::uint32_t>(address), size);
}
struct PageData {
    UnicornCpu* cpu;
    std::uint32_t base;
};
std::uint64_t pageRead(uc_engine*, std::uint64_t offset, unsigned size, void* user) {
    const auto* p = static_cast<const PageData*>(user);
    return p->cpu->deviceRead(p->base + static_cast<std::uint32_t>(offset), size);
}
void pageWrite(uc_engine*, std::uint64_t offset, unsigned size, std::uint64_t value, void* user) {
    const auto* p = static_cast<const PageData*>(user);
    p->cpu->deviceWrite(p->base + static_cast<std::uint32_t>(offset), size, static_cast<std::uint32_t>(value));
}

UnicornCpu::UnicornCpu(CpuHost& host, CoreClock& clock, const CoreMemory& memory)
    : host_(host), clock_(clock), memory_(memory) {
    uc_err err = uc_open(UC_ARCH_ARM, UC_MODE_THUMB, &uc_);
    if (err != UC_ERR_OK) {
        uc_ = nullptr;
        error_ = std::string("cannot start the Unicorn core: ") + uc_strerror(err);
        return;
    }
    // The M0 model gives ARMv6-M; the MCLASS mode flag would give an M33.
    err = uc_ctl_set_cpu_model(uc_, UC_CPU_ARM_CORTEX_M0);
    if (err != UC_ERR_OK) {
        error_ = std::string("cannot select the Cortex-M0 model: ") + uc_strerror(err);
        return;
    }
    const auto map = [&](const CoreMemory::Region& r, std::uint32_t perms) {
        if (!error_.empty()) return;
        const uc_err e = uc_mem_map_ptr(uc_, r.base, r.size, perms, r.data);
        if (e != UC_ERR_OK) error_ = "cannot map memory at " + std::to_string(r.base) + ": " + uc_strerror(e);
    };
    map(memory.flash, UC_PROT_READ | UC_PROT_EXEC);
    for (const auto& r : memory.ram) map(r, UC_PROT_ALL);
    for (const auto& d : memory.devices)
        if (error_.empty() && !mapDevice(d.base, d.size)) error_ = "cannot map the devices at " + std::to_string(d.base);
    if (!error_.empty()) return;
    uc_hook h;
    err = uc_hook_add(uc_, &h, UC_HOOK_BLOCK, reinterpret_cast<void*>(blockHook), this, 1, 0);
    if (err == UC_ERR_OK) err = uc_hook_add(uc_, &h, UC_HOOK_INTR, reinterpret_cast<void*>(interruptHook), this, 1, 0);
    if (err == UC_ERR_OK)
        err = uc_hook_add(uc_, &h, UC_HOOK_MEM_UNMAPPED | UC_HOOK_MEM_WRITE_PROT | UC_HOOK_MEM_FETCH_PROT,
                          reinterpret_cast<void*>(unmappedHook), this, 1, 0);
    if (err != UC_ERR_OK) error_ = std::string("cannot hook the Unicorn core: ") + uc_strerror(err);
    blocks_.addRegion(memory.flash.base, memory.flash.size);
    if (!memory.ram.empty()) blocks_.addRegion(memory.ram[0].base, memory.ram[0].size);
}

bool UnicornCpu::mapDevice(std::uint32_t base, std::uint32_t size) {
    pages_.push_back({this, base});
    mapped_.emplace_back(base, std::uint64_t{base} + size);
    void* data = &pages_.back();
    static_assert(sizeof(Page) == sizeof(PageData));
    return uc_mmio_map(uc_, base, size, pageRead, data, pageWrite, data) == UC_ERR_OK;
}

std::uint32_t UnicornCpu::reg(CoreRegister r) const {
    if (r == CoreRegister::pc) return pc_;
    std::uint32_t v = 0;
    uc_reg_read(uc_, ucRegister(r), &v);
    if (r == CoreRegister::xpsr) v |= 1u << 24;
    if (r == CoreRegister::sp || r == CoreRegister::msp || r == CoreRegister::psp) v &= ~3u;
    return v;
}

void UnicornCpu::setReg(CoreRegister r, std::uint32_t value) {
    switch (r) {
    case CoreRegister::pc: {
        pc_ = value & ~1u;
        const std::uint32_t v = pc_ | 1u;
        uc_reg_write(uc_, UC_ARM_REG_PC, &v);
        pcWritten_ = true;
        branched_ = true;
        return;
    }
    case CoreRegister::xpsr: {
        const std::uint32_t ipsr = value & 0x1FFu, flags = value & 0xF000'0000u;
        uc_reg_write(uc_, UC_ARM_REG_IPSR, &ipsr);
        // Writing the flags after IPSR makes the core rebuild its cached
        // mode, so that it recognises the exception return.
        uc_reg_write(uc_, UC_ARM_REG_APSR_NZCV, &flags);
        // ARMv6-M has no Q flag; the library's model keeps one.
        uc_reg_write(uc_, UC_ARM_REG_APSR, &flags);
        return;
    }
    case CoreRegister::primask:
        value &= 1u;
        uc_reg_write(uc_, UC_ARM_REG_PRIMASK, &value);
        clock_.attention = 0;
        return;
    case CoreRegister::sp:
    case CoreRegister::msp:
    case CoreRegister::psp:
        // Bits 1:0 of the stack pointers are RES0: writes ignore them.
        value &= ~3u;
        uc_reg_write(uc_, ucRegister(r), &value);
        return;
    case CoreRegister::count: return;
    default: uc_reg_write(uc_, ucRegister(r), &value); return;
    }
}

std::array<std::uint32_t, 16> UnicornCpu::registers() const {
    std::array<std::uint32_t, 16> r{};
    for (int i = 0; i < 15; ++i) r[static_cast<std::size_t>(i)] = reg(static_cast<CoreRegister>(i));
    r[15] = pc_;
    return r;
}

const std::uint8_t* UnicornCpu::code(std::uint32_t address, std::uint32_t size) const {
    const auto in = [&](const CoreMemory::Region& m) -> const std::uint8_t* {
        if (address - m.base < m.size && size <= m.size - (address - m.base)) return m.data + (address - m.base);
        return nullptr;
    };
    if (auto p = in(memory_.flash)) return p;
    for (const auto& m : memory_.ram)
        if (auto p = in(m)) return p;
    return nullptr;
}

std::uint32_t UnicornCpu::accessPc(std::uint32_t address) const {
    const std::uint8_t* c = code(blockAddress_, blockSize_);
    if (c != nullptr) {
        if (auto a = locateAccess(c, blockAddress_, blockSize_, registers(), address)) return a->pc;
    }
    return blockAddress_;
}

void UnicornCpu::setFlashTiming(FlashTiming timing) {
    flash_ = timing;
    blocks_.clear();
    if (timing.model == FlashModel::uncached && !flashHookAdded_) {
        // A read hook slows every load, so it exists only in this model.
        if (uc_hook_add(uc_, &flashReadHook_, UC_HOOK_MEM_READ, reinterpret_cast<void*>(flashReadHook), this,
                        memory_.flash.base, memory_.flash.base + memory_.flash.size - 1) == UC_ERR_OK) {
            flashHookAdded_ = true;
            uc_ctl_remove_cache(uc_, 0, 0xFFFF'FFFFull);
        }
    }
}

void UnicornCpu::watchData(bool on) {
    if (on == (dataHook_ != 0)) return;
    if (on) {
        if (uc_hook_add(uc_, &dataHook_, UC_HOOK_MEM_READ | UC_HOOK_MEM_WRITE, reinterpret_cast<void*>(dataHook), this,
                        memory_.flash.base, memory_.ram.back().base + memory_.ram.back().size - 1) != UC_ERR_OK)
            dataHook_ = 0;
    } else {
        uc_hook_del(uc_, dataHook_);
        dataHook_ = 0;
    }
    uc_ctl_remove_cache(uc_, 0, 0xFFFF'FFFFull);
}

void UnicornCpu::decode(BlockInfo& b, std::uint32_t address, std::uint32_t size) {
    const std::uint8_t* c = code(address, size);
    b = BlockInfo{};
    b.size = size;
    std::uint32_t i = 0;
    const bool inFlash = address - memory_.flash.base < memory_.flash.size;
    const std::uint32_t w = inFlash ? flash_.waitStates : 0u;
    while (c != nullptr && i + 2 <= size) {
        const auto hw = static_cast<std::uint16_t>(c[i] | (c[i + 1] << 8));
        const auto next = i + 4 <= size ? static_cast<std::uint16_t>(c[i + 2] | (c[i + 3] << 8)) : std::uint16_t{0};
        const Decoded d = decodeThumb(hw, next);
        const std::uint32_t a = address + i;
        b.cycles += d.cycles;
        b.instructions += 1;
        b.end = d.end;
        const bool straddles = d.halfwords == 2 && (a & 2u) != 0;
        if (flash_.model == FlashModel::uncached) {
            const std::uint32_t sequential = ((a & 2u) == 0 ? 1u : 0u) + (straddles ? 1u : 0u);
            b.sequentialWait += w * sequential;
            b.branchWait += w * (i == 0 ? 1u + (straddles ? 1u : 0u) : sequential);
        } else if (i == 0) {
            b.branchWait = w;
        }
        if (b.instructions == 1 && size == 2 && d.op == Op::b) b.idleLoop = d.imm == 0xFFFF'FFFCu;
        const bool writesSp = ((d.op == Op::movHi || d.op == Op::addHi) && d.rd == 13) ||
                              (d.op == Op::msr && (d.imm == 8 || d.imm == 9));
        if (writesSp) spWrites_.push_back(a + 2u * d.halfwords);
        i += 2u * d.halfwords;
    }
    if (c == nullptr) b.cycles = b.instructions = size / 2;
}

void UnicornCpu::onBlock(std::uint32_t address, std::uint32_t size) {
    pc_ = address;
    pcWritten_ = false;
    BlockInfo& b = blocks_.at(address);
    if (b.size != size) {
        decode(b, address, size);
        if (!spWrites_.empty() && hookSpWrites(address, size)) return;  // translated again with the hooks: not run now
    }
    if (clock_.cycles >= clock_.attention) {
        host_.boundary(address);
        if (stop_) {
            uc_emu_stop(uc_);
            return;
        }
        if (pcWritten_) return;  // an exception was taken: this block does not run now
    }
    const bool resumed = address == skipWatchAt_;
    if (!resumed && !watched_.empty() && std::find(watched_.begin(), watched_.end(), address) != watched_.end() &&
               host_.watched(address)) {
        skipWatchAt_ = address;
        stop_ = true;
        uc_emu_stop(uc_);
        return;
    }
    if (resumed) skipWatchAt_ = noAddress;
    // Reached by a taken branch: the previous block ended in one that went
    // elsewhere than straight on, or the host moved the PC.
    bool taken = branched_;
    std::uint32_t cost = b.cycles;
    if (previousEnd_ == BlockEnd::conditional) {
        if (address != previousEndAddress_) {
            cost += 1;
            taken = true;
        }
    } else if (previousEnd_ != BlockEnd::none) {
        taken = true;
    }
    cost += taken ? b.branchWait : b.sequentialWait;
    branched_ = false;
    if (observe_) {
        host_.executed(address, size, cost, b.end, true);
        blockExtra_ = 0;
    }
    blockStart_ = clock_.cycles;
    clock_.cycles += cost;
    previousEnd_ = b.end;
    previousEndAddress_ = address + size;
    blockAddress_ = address;
    blockSize_ = size;
    if (b.idleLoop) {
        CoreEvent e{CoreEventKind::idleLoop};
        e.pc = address;
        host_.event(e);
        if (stop_) uc_emu_stop(uc_);
    }
}

bool UnicornCpu::hookSpWrites(std::uint32_t address, std::uint32_t size) {
    bool added = false;
    for (const std::uint32_t after : spWrites_) {
        if (std::find(spFixed_.begin(), spFixed_.end(), after) != spFixed_.end()) continue;
        uc_hook h;
        if (uc_hook_add(uc_, &h, UC_HOOK_CODE, reinterpret_cast<void*>(spFixHook), this, after, after) != UC_ERR_OK) continue;
        spFixed_.push_back(after);
        added = true;
    }
    spWrites_.clear();
    if (!added) return false;
    // Hooks reach only code translated after them: translate this block (and
    // the one after it, where an SP write at its end is followed) again, and
    // start it anew.
    uc_ctl_remove_cache(uc_, address, std::uint64_t{address} + size + 4u);
    const bool branched = branched_;
    setReg(CoreRegister::pc, address);
    branched_ = branched;  // the block is entered as it was, only later
    return true;
}

void UnicornCpu::clearSpLowBits() {
    for (const int r : {UC_ARM_REG_MSP, UC_ARM_REG_PSP}) {
        std::uint32_t v = 0;
        uc_reg_read(uc_, r, &v);
        if ((v & 3u) != 0) {
            v &= ~3u;
            uc_reg_write(uc_, r, &v);
        }
    }
}

// The EXC_RETURN value a branch at `branch` made (pc: what the PC reads, the
// value with bit 0 set): the register of BX, or the word POP {PC} loaded.
std::uint32_t UnicornCpu::exceptionReturnValue(std::uint32_t branch, std::uint32_t pc) const {
    const std::uint8_t* c = code(branch, 2);
    if (c == nullptr) return pc | 1u;
    const Decoded d = decodeThumb(static_cast<std::uint16_t>(c[0] | (c[1] << 8)), 0);
    if (d.op == Op::bx) return reg(static_cast<CoreRegister>(d.rm));
    if (d.op == Op::pop) {
        std::uint32_t sp = 0;
        uc_reg_read(uc_, UC_ARM_REG_SP, &sp);
        if (const std::uint8_t* w = code(sp - 4u, 4)) return static_cast<std::uint32_t>(w[0] | (w[1] << 8) | (w[2] << 16) | (w[3] << 24));
    }
    return pc | 1u;
}

void UnicornCpu::onInterrupt(std::uint32_t number) {
    std::uint32_t pc = 0;
    uc_reg_read(uc_, UC_ARM_REG_PC, &pc);
    pc &= ~1u;
    pc_ = pc;
    CoreEvent e{CoreEventKind::coreError};
    e.pc = pc;
    switch (number) {
    case intExceptionExit: {
        // The PC reads as the EXC_RETURN value with bit 0 set. The branch
        // (BX or POP {PC}, 16-bit) ended the block: report it, as the
        // instruction that returns.
        const std::uint32_t branch = blockAddress_ + blockSize_ - 2u;
        e.kind = CoreEventKind::exceptionReturn;
        e.value = exceptionReturnValue(branch, pc);
        e.pc = pc_ = branch;
        break;
    }
    case intSvc: e.kind = CoreEventKind::svc; break;
    case intUnaligned: {
        e.kind = CoreEventKind::unaligned;
        const std::uint8_t* c = code(pc, 2);
        if (c != nullptr) {
            if (auto a = accessOf(static_cast<std::uint16_t>(c[0] | (c[1] << 8)), pc, registers())) {
                e.address = a->address;
                e.size = static_cast<std::uint8_t>(a->size);
                e.write = a->write;
            }
        }
        break;
    }
    case intBreakpoint: e.kind = CoreEventKind::breakpoint; break;
    default: e.value = number; break;
    }
    host_.event(e);
    previousEnd_ = BlockEnd::none;
    if (stop_) uc_emu_stop(uc_);
}

bool UnicornCpu::onUnmapped(uc_mem_type type, std::uint32_t address, int size, std::int64_t) {
    const bool write = type == UC_MEM_WRITE_UNMAPPED || type == UC_MEM_WRITE_PROT;
    CoreEvent e{CoreEventKind::busFault};
    e.address = address;
    e.size = static_cast<std::uint8_t>(size);
    e.write = write;
    if (type == UC_MEM_FETCH_UNMAPPED || type == UC_MEM_FETCH_PROT) {
        e.fetch = true;
        e.pc = address;
        fault_ = {true, e};
        return false;
    }
    if (type == UC_MEM_WRITE_PROT) {
        e.kind = CoreEventKind::writeToFlash;
        e.pc = accessPc(address);
        fault_ = {true, e};
        return false;
    }
    if (memory_.wholePeripheralSpace && peripheralSpace(address)) {
        // The host answers (or reports) every peripheral address: map the free
        // part of the chunk around it to the host.
        std::uint64_t lo = address & ~(deviceChunk - 1), hi = lo + deviceChunk;
        if (address < 0xA010'0000u && address >= 0xA000'0000u) {
            lo = 0xA000'0000u;
            hi = 0xA010'0000u;
        }
        for (const auto& [base, end] : mapped_) {
            if (end <= address && end > lo) lo = end;
            if (base > address && base < hi) hi = base;
        }
        if (mapDevice(static_cast<std::uint32_t>(lo), static_cast<std::uint32_t>(hi - lo))) return true;
    }
    e.pc = accessPc(address);
    fault_ = {true, e};
    return false;
}

std::uint64_t UnicornCpu::deviceRead(std::uint32_t address, unsigned size) {
    if (address - memory_.ioPort.base < memory_.ioPort.size) clock_.cycles -= 1;
    std::uint32_t value = 0;
    inDevice_ = true;
    const BusResult result = host_.busRead(address, size, value, blockStart_);
    inDevice_ = false;
    afterDeviceAccess(address, size, value, false, result);
    return value;
}

void UnicornCpu::deviceWrite(std::uint32_t address, unsigned size, std::uint32_t value) {
    if (address - memory_.ioPort.base < memory_.ioPort.size) clock_.cycles -= 1;
    inDevice_ = true;
    const BusResult result = host_.busWrite(address, size, value, blockStart_);
    inDevice_ = false;
    afterDeviceAccess(address, size, value, true, result);
}

void UnicornCpu::afterDeviceAccess(std::uint32_t address, unsigned size, std::uint32_t value, bool write,
                                   BusResult result) {
    if (stopInDevice_) {
        stopInDevice_ = false;
        if (result != BusResult::busFault) stopAfterAccess(address, value);
        else if (running_) uc_emu_stop(uc_);
    }
    if (result == BusResult::busFault) {
        CoreEvent e{CoreEventKind::busFault};
        e.address = address;
        e.size = static_cast<std::uint8_t>(size);
        e.write = write;
        e.pc = accessPc(address);
        fault_ = {true, e};
        uc_emu_stop(uc_);
    }
}

void UnicornCpu::stopAfterAccess(std::uint32_t address, std::uint32_t value) {
    const std::uint8_t* c = code(blockAddress_, blockSize_);
    const auto located = c != nullptr ? locateAccess(c, blockAddress_, blockSize_, registers(), address) : std::nullopt;
    const std::uint8_t* at = located ? code(located->pc, 2) : nullptr;
    const Decoded d = at != nullptr ? decodeThumb(static_cast<std::uint16_t>(at[0] | (at[1] << 8)), 0) : Decoded{};
    const MemoryShape shape = memoryShape(d);
    if (at == nullptr || !shape.access || shape.count != 1) {
        // LDM, STM, PUSH or POP (or not found): the block runs to its end,
        // where the block hook sees the stop (attention is 0).
        return;
    }
    // A single load or store: the library leaves it after the callback, so
    // make what is left of it (a load's register), take back the cycles of
    // the instructions after it in the block, and go on after it.
    if (!shape.write) {
        std::uint32_t v = value;
        if (shape.signExtend && shape.size == 1) v = static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int8_t>(v)));
        if (shape.signExtend && shape.size == 2) v = static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(v)));
        uc_reg_write(uc_, ucRegister(static_cast<CoreRegister>(d.rd)), &v);
    }
    const bool inFlash = blockAddress_ - memory_.flash.base < memory_.flash.size;
    const std::uint32_t w = inFlash && flash_.model == FlashModel::uncached ? flash_.waitStates : 0u;
    const std::uint32_t after = located->pc + 2;
    std::uint32_t tail = 0;
    for (std::uint32_t i = after - blockAddress_; i + 2 <= blockSize_;) {
        const auto hw = static_cast<std::uint16_t>(c[i] | (c[i + 1] << 8));
        const auto next = i + 4 <= blockSize_ ? static_cast<std::uint16_t>(c[i + 2] | (c[i + 3] << 8)) : std::uint16_t{0};
        const Decoded t = decodeThumb(hw, next);
        const std::uint32_t a = blockAddress_ + i;
        const bool straddles = t.halfwords == 2 && (a & 2u) != 0;
        tail += t.cycles + w * (((a & 2u) == 0 ? 1u : 0u) + (straddles ? 1u : 0u));
        i += 2u * t.halfwords;
    }
    clock_.cycles -= tail;
    stoppedAfter_ = after;
    uc_emu_stop(uc_);
}

void UnicornCpu::execute(std::size_t count) {
    stop_ = false;
    std::uint32_t yieldedAt = noAddress;
    for (;;) {
        fault_ = {};
        running_ = true;
        const uc_err err = uc_emu_start(uc_, pc_ | 1u, noUntil, 0, count);
        running_ = false;
        std::uint32_t pc = 0;
        uc_reg_read(uc_, UC_ARM_REG_PC, &pc);
        pc_ = pc & ~1u;
        if (stoppedAfter_ != noAddress) {
            // Stopped inside a device access: on after its instruction, in sequence.
            pc_ = stoppedAfter_;
            stoppedAfter_ = noAddress;
            const std::uint32_t v = pc_ | 1u;
            uc_reg_write(uc_, UC_ARM_REG_PC, &v);
            previousEnd_ = BlockEnd::none;
            branched_ = false;
        }
        if (fault_.pending) {
            // A load or store faulted: the PC reads as its block's start.
            if (!fault_.event.fetch) {
                pc_ = fault_.event.pc;
                const std::uint32_t v = pc_ | 1u;
                uc_reg_write(uc_, UC_ARM_REG_PC, &v);
            }
            host_.event(fault_.event);
            previousEnd_ = BlockEnd::none;
        } else if (!stop_) {
            switch (err) {
            case UC_ERR_OK: {
                const std::uint8_t* c = pc_ >= 2 ? code(pc_ - 2, 2) : nullptr;
                const auto halfword = c != nullptr ? static_cast<std::uint16_t>(c[0] | (c[1] << 8)) : std::uint16_t{0};
                if (halfword == wfiInstruction || halfword == wfeInstruction) {
                    CoreEvent e{CoreEventKind::sleep};
                    e.pc = pc_;
                    e.value = halfword == wfeInstruction ? 1u : 0u;
                    host_.event(e);
                } else if (count == 0) {
                    CoreEvent e{CoreEventKind::coreError};
                    e.pc = pc_;
                    host_.event(e);
                }
                break;
            }
            case UC_ERR_INSN_INVALID: {
                // The library stops after WFE and YIELD as if what follows
                // were invalid: WFE sleeps, YIELD is a NOP.
                // (Only when the last block ran up to here: not when a branch came.)
                const std::uint8_t* before = pc_ >= 2 && previousEndAddress_ == pc_ ? code(pc_ - 2, 2) : nullptr;
                const auto hint = before != nullptr ? static_cast<std::uint16_t>(before[0] | (before[1] << 8)) : std::uint16_t{0};
                if (hint == wfeInstruction) {
                    CoreEvent e{CoreEventKind::sleep};
                    e.pc = pc_;
                    e.value = 1;
                    host_.event(e);
                    break;
                }
                if (hint == yieldInstruction && yieldedAt != pc_) {
                    yieldedAt = pc_;  // resume after it; if the same stop comes again, what follows is invalid
                    break;
                }
                CoreEvent e{CoreEventKind::undefined};
                e.pc = pc_;
                const std::uint8_t* c = code(pc_, 2);
                if (c != nullptr) e.value = static_cast<std::uint32_t>(c[0] | (c[1] << 8));
                host_.event(e);
                break;
            }
            default: {
                CoreEvent e{CoreEventKind::coreError};
                e.pc = pc_;
                e.value = static_cast<std::uint32_t>(err);
                host_.event(e);
                break;
            }
            }
        }
        if (stop_ || count != 0) return;
    }
}

}  // namespace

bool unicornAvailable() { return true; }

std::unique_ptr<Cpu> makeUnicornCpu(CpuHost& host, CoreClock& clock, const CoreMemory& memory) {
    return std::make_unique<UnicornCpu>(host, clock, memory);
}

}  // namespace emu

// The translator of a block's run into x86-64 code (native_translator.hpp),
// encoded with xbyak. The code is position independent (relative jumps
// only, the latch called through the context), so that it can be made in a
// scratch buffer and copied where it runs.
#define XBYAK_NO_EXCEPTION
#include "native_translator.hpp"

#include <xbyak/xbyak.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <deque>
#include <functional>

namespace emu::own::native {

namespace {

using Xbyak::Label;
using Xbyak::Reg32;
using Xbyak::Reg64;
namespace x = Xbyak::util;

// The host registers that hold guest ones: the callee-saved first, then the
// caller-saved (a bus write works in these, and calls the latch). rax and
// rdx are scratch, r14 the context, r15 the core's state.
const std::array<Reg64, 11> pool = {x::rbx, x::rbp, x::r12, x::r13, x::rcx, x::rsi, x::rdi, x::r8, x::r9, x::r10, x::r11};
constexpr std::size_t calleeSaved = 4;

bool isLoad(Handler h) {
    switch (h) {
    case Handler::ldrReg: case Handler::ldrhReg: case Handler::ldrbReg: case Handler::ldrsbReg: case Handler::ldrshReg:
    case Handler::ldrImm: case Handler::ldrhImm: case Handler::ldrbImm: case Handler::ldrSp: case Handler::ldrLiteral:
        return true;
    default: return false;
    }
}

bool isStore(Handler h) {
    switch (h) {
    case Handler::strReg: case Handler::strhReg: case Handler::strbReg: case Handler::strImm: case Handler::strhImm:
    case Handler::strbImm: case Handler::strSp:
        return true;
    default: return false;
    }
}

bool registerOffsetForm(Handler h) {
    switch (h) {
    case Handler::ldrReg: case Handler::ldrhReg: case Handler::ldrbReg: case Handler::ldrsbReg: case Handler::ldrshReg:
    case Handler::strReg: case Handler::strhReg: case Handler::strbReg:
        return true;
    default: return false;
    }
}

// Whether d, run alone, is in the translator's set.
bool supported(const Decoded& d, Handler alone) {
    if (d.halfwords != 1) return false;
    switch (alone) {
    case Handler::lslImm: case Handler::movsReg: case Handler::lsrImm: case Handler::asrImm: case Handler::addImm3:
    case Handler::subImm3: case Handler::addImm8: case Handler::subImm8: case Handler::addReg: case Handler::subReg:
    case Handler::addPlain: case Handler::movImm: case Handler::cmpImm: case Handler::adcReg: case Handler::sbcReg:
    case Handler::rsbImm0: case Handler::cmpReg: case Handler::cmnReg: case Handler::tstReg: case Handler::andReg:
    case Handler::eorReg: case Handler::orrReg: case Handler::bicReg: case Handler::mvnReg: case Handler::mulReg:
    case Handler::movPlain: case Handler::hint:
        return true;
    case Handler::cmpHi: return d.rn != 15 && d.rm != 15;
    default: return isLoad(alone) || isStore(alone);
    }
}

// The guest registers an instruction of the set reads.
std::uint32_t readsOf(const Decoded& d, Handler alone) {
    const auto bit = [](unsigned r) { return 1u << r; };
    switch (alone) {
    case Handler::lslImm: case Handler::movsReg: case Handler::lsrImm: case Handler::asrImm: case Handler::addImm3:
    case Handler::subImm3: case Handler::addImm8: case Handler::subImm8: case Handler::cmpImm:
        return bit(d.rn);
    case Handler::addReg: case Handler::subReg: case Handler::addPlain: case Handler::cmpHi:
        return bit(d.rn) | bit(d.rm);
    case Handler::movImm: case Handler::hint: case Handler::ldrLiteral: return 0;
    case Handler::mvnReg: case Handler::movPlain: case Handler::rsbImm0: return bit(d.rm);
    case Handler::adcReg: case Handler::sbcReg: case Handler::cmpReg: case Handler::cmnReg: case Handler::tstReg:
    case Handler::andReg: case Handler::eorReg: case Handler::orrReg: case Handler::bicReg: case Handler::mulReg:
        return bit(d.rd) | bit(d.rm);
    default: break;
    }
    const std::uint32_t offset = registerOffsetForm(alone) ? bit(d.rm) : 0u;
    if (isLoad(alone)) return bit(d.rn) | offset;
    if (isStore(alone)) return bit(d.rd) | bit(d.rn) | offset;
    return 0;
}

// A planned bus write's first handler (the copy's forms of it).
bool planned(Handler h) {
    return h == Handler::busWritePlanned || h == Handler::busWriteSteady || h == Handler::busWriteSteadyAdd;
}

// The run's body as steps: an instruction, or a planned bus write's four.
struct Step {
    std::size_t at = 0;
    bool bus = false;
    std::uint32_t reads = 0, writes = 0;
    bool mayExit = false;  // a load, a store or a bus write: a side exit before it
};

// The registers of the run's body, and where each one must live.
struct Registers {
    std::vector<Step> steps;
    bool ok = false;                 // every step is in the set
    std::uint32_t used = 0, written = 0;
    std::uint32_t host = 0;          // those in host registers: written, or an address's or a stored value
    std::array<unsigned, 16> crossings{};  // by register: the bus writes whose call of the latch it is live across
    std::vector<std::uint32_t> liveAtCall;  // by step: the registers live at its call (bus writes)
    std::array<unsigned, 16> uses{};
};

Registers registersOf(const Run& run, std::size_t body) {
    Registers g;
    std::uint32_t addressing = 0;
    for (std::size_t k = 0; k < body; ++k) {
        const Decoded& d = run.instructions[k];
        Step s;
        s.at = k;
        if (planned(run.handlers[k])) {
            if (k + 3 >= body) return g;
            const Decoded& pause = run.instructions[k + 2];
            for (std::size_t j = k; j < k + 4; ++j)
                if (!supported(run.instructions[j], handlerFor(run.instructions[j]))) return g;
            // (The plan keeps the stores' bases and WR's high value: the code reads neither.)
            s.bus = true;
            s.reads = 1u << d.rd | 1u << run.instructions[k + 1].rd | readsOf(pause, handlerFor(pause));
            s.writes = registersWritten(pause);
            s.mayExit = true;
            k += 3;
        } else {
            const Handler alone = handlerFor(d);
            if (run.handlers[k] == Handler::busWrite || !supported(d, alone)) return g;
            s.reads = readsOf(d, alone);
            s.writes = registersWritten(d);
            s.mayExit = isLoad(alone) || isStore(alone);
            if (s.mayExit) addressing |= s.reads;
        }
        g.used |= s.reads | s.writes;
        g.written |= s.writes;
        for (unsigned r = 0; r < 16; ++r)
            if (((s.reads | s.writes) >> r & 1u) != 0) ++g.uses[r];
        g.steps.push_back(s);
    }
    if ((g.used & 0x8000u) != 0) return g;
    g.host = g.used & (g.written | addressing);
    // Live registers, from the end back: at the end and at each side exit,
    // every register the run writes (the exit writes them back).
    g.liveAtCall.assign(g.steps.size(), 0);
    std::uint32_t live = g.written;
    for (std::size_t i = g.steps.size(); i-- > 0;) {
        const Step& s = g.steps[i];
        if (s.bus) {
            const Decoded& pause = run.instructions[s.at + 2];
            live = (live & ~s.writes) | readsOf(pause, handlerFor(pause));
            g.liveAtCall[i] = live & g.host;
            for (unsigned r = 0; r < 16; ++r)
                if ((g.liveAtCall[i] >> r & 1u) != 0) ++g.crossings[r];
        }
        live = (live & ~s.writes) | s.reads;
        if (s.mayExit) live |= g.written;
    }
    g.ok = static_cast<std::size_t>(std::popcount(g.host)) <= pool.size();
    return g;
}

// Whether the copy runs d without its flags (own::blockHandlers()).
bool bare(const Decoded& d, Handler h) {
    switch (h) {
#define EMU_OWN_NATIVE_BARE_CASE(name) case Handler::name:
        EMU_OWN_BARE(EMU_OWN_NATIVE_BARE_CASE)
#undef EMU_OWN_NATIVE_BARE_CASE
        return true;
    case Handler::shiftsAddIn: return true;       // (its first: a bare LSRS)
    case Handler::hint: return d.op != Op::hint;  // a compare whose flags nobody reads
    default: return false;
    }
}

// Whether the code of an ALU instruction of the set sets N and Z (bare: the
// copy runs it without its flags; ADCS, SBCS and RSBS always set them).
bool setsNzFlags(Handler alone, bool bare) {
    switch (alone) {
    case Handler::adcReg: case Handler::sbcReg: case Handler::rsbImm0: return true;
    case Handler::addPlain: case Handler::movPlain: case Handler::hint: return false;
    default: return !bare;
    }
}

// The instructions the code runs: all but the run's last when that is a
// branch (the copy's slot takes it).
std::size_t bodyLength(const Run& run) {
    const std::size_t n = run.instructions.size();
    return n > 0 && run.instructions[n - 1].end != BlockEnd::none ? n - 1 : n;
}

}  // namespace

bool translatable(const Run& run) {
    const std::size_t n = run.instructions.size();
    if (n == 0 || run.handlers.size() != n || run.addresses.size() != n || run.costs.size() != n) return false;
    return registersOf(run, bodyLength(run)).ok;
}

namespace {

class Emitter : public Xbyak::CodeGenerator {
public:
    Emitter(std::uint8_t* buffer, std::size_t size, const Run& run, const Memory& memory, const BusShape& plan)
        : CodeGenerator(size, buffer), run_(run), memory_(memory), plan_(plan) {}

    bool emit(Translation& out);

private:
    static constexpr int offR = static_cast<int>(offsetof(CoreState, r));
    static constexpr int offNz = static_cast<int>(offsetof(CoreState, nz));
    static constexpr int offC = static_cast<int>(offsetof(CoreState, c));
    static constexpr int offV = static_cast<int>(offsetof(CoreState, v));
    static constexpr int offRam = static_cast<int>(offsetof(Context, ramData));
    static constexpr int offFlash = static_cast<int>(offsetof(Context, flashData));
    static constexpr int offLines = static_cast<int>(offsetof(Context, ramCodeLines));
    static constexpr int offWaits = static_cast<int>(offsetof(Context, waits));
    static constexpr int offPins = static_cast<int>(offsetof(Context, pins));
    static constexpr int offLatch = static_cast<int>(offsetof(Context, latch));
    static constexpr int offLatchContext = static_cast<int>(offsetof(Context, latchContext));
    static constexpr int offKeptOut = static_cast<int>(offsetof(Context, keptOut));
    static constexpr int offUndrivenLevel = static_cast<int>(offsetof(Context, undrivenLevel));
    static constexpr int offHighOut = static_cast<int>(offsetof(Context, highOut));
    static constexpr int offHighLevel = static_cast<int>(offsetof(Context, highLevel));
    static constexpr int offWord = static_cast<int>(offsetof(Context, word));
    static constexpr int offFlush = static_cast<int>(offsetof(Context, flush));
    static constexpr int offWords = static_cast<int>(offsetof(Context, words));

    // A guest register the run writes, or that an access uses: in its host register.
    Reg32 r(unsigned guest) const { return pool[hostOf_[guest]].cvt32(); }
    Reg64 r64(unsigned guest) const { return pool[hostOf_[guest]]; }
    // A guest register as an operand read: its host register, or (read
    // only, by instructions that take one) its place in the core's state.
    const Xbyak::Operand& src(unsigned guest) const {
        if ((regs_.host >> guest & 1u) != 0) return hostRegs_[guest];
        return homes_[guest];
    }
    Xbyak::Address home(unsigned guest) const { return x::dword[x::r15 + offR + 4 * static_cast<int>(guest)]; }
    // The halfword index of instruction k from the run's start (the copy's slot).
    std::uint32_t slotOf(std::size_t k) const { return (run_.addresses[k] - run_.addresses[0]) >> 1; }
    // (With batched bus writes, an exit flushes the words held back before it.)
    Label& exitAt(std::size_t k) {
        const std::uint32_t at = slotOf(k);
        exitUsed_[at] = true;
        heldAt_[at] = held_;
        nzAt_[at] = pendingNz_;
        return exits_[at];
    }

    // N and Z: a compare's (in eax) stored at once; an instruction's result
    // in its rd held back while that stays as it is (pendingNz_), and
    // stored only where something may read it: a side exit, the end, or
    // before rd changes while they are still wanted.
    void nz(const Reg32& result) {
        if (result.getIdx() == x::eax.getIdx()) {
            pendingNz_ = -1;
            movsxd(x::rax, result);
            mov(x::qword[x::r15 + offNz], x::rax);
            return;
        }
        pendingNz_ = static_cast<int>(currentRd_);
    }
    void storeNz(int guest) {
        if (guest < 0) return;
        movsxd(x::rax, r(static_cast<unsigned>(guest)));
        mov(x::qword[x::r15 + offNz], x::rax);
    }
    void flushNz() {
        storeNz(pendingNz_);
        pendingNz_ = -1;
    }
    void carry(bool inverted) {
        if (inverted) setnc(x::byte[x::r15 + offC]);
        else setc(x::byte[x::r15 + offC]);
    }
    void overflow() { seto(x::byte[x::r15 + offV]); }

    void alu(const Decoded& d, Handler alone, bool noFlags);
    void address(const Decoded& d, Handler alone, std::size_t k);
    // To exit when an access of size bytes is unaligned (low: its address's low byte).
    void exitUnaligned(const Xbyak::Reg8& low, unsigned size, Label& exit) {
        if (size == 1) return;
        test(low, static_cast<int>(size - 1));
        jnz(exit, T_NEAR);
    }
    void load(const Decoded& d, Handler alone, std::size_t k);
    void store(const Decoded& d, Handler alone, std::size_t k);
    void busWrite(std::size_t k, std::uint32_t liveAtCall);
    void batchedBusWrite(std::size_t k);
    void plannedPins(const BusShape& p, Label& fail, Label& done);

    const Run& run_;
    const Memory& memory_;
    const BusShape& plan_;
    Registers regs_;
    std::array<std::uint8_t, 16> hostOf_{};
    std::vector<Reg32> hostRegs_;
    std::vector<Xbyak::Address> homes_;
    std::vector<Label> exits_;
    std::vector<bool> exitUsed_;
    // Batched bus writes (BusShape::batched, if the run has few enough):
    // the words held back so far, and at each exit.
    bool batched_ = false;
    std::uint32_t held_ = 0;
    std::vector<std::uint32_t> heldAt_;
    // N and Z held back (nz()): the guest register whose value they are
    // (-1: none), at each exit, and the rd of the instruction being made.
    int pendingNz_ = -1;
    std::vector<int> nzAt_;
    unsigned currentRd_ = 0;
    // A host register the guest ones leave free, holding the RAM's data
    // (Context::ramData) for the run: an access's offset into RAM is then
    // worked out in one step, and used as it is. Null: none.
    bool ramHeld_ = false;
    Reg64 ram_;
    // The access's offset from the RAM's base in edx (an address below it wraps high).
    void ramOffset(const Decoded& d, Handler alone);
    std::deque<Label> coldLabels_;
    std::vector<std::function<void()>> cold_;  // out-of-line paths, emitted after the body
};

void Emitter::alu(const Decoded& d, Handler alone, bool noFlags) {
    const bool flags = !noFlags;
    switch (alone) {
    case Handler::lslImm:
    case Handler::lsrImm:
    case Handler::asrImm: {
        const Reg32 rd = r(d.rd);
        if (d.imm == 32) {  // LSR and ASR #32: C is bit 31
            if (flags) {
                bt(src(d.rn), 31);
                carry(false);
            }
            if (alone == Handler::lsrImm) {
                xor_(rd, rd);
            } else {
                if (d.rd != d.rn) mov(rd, src(d.rn));
                sar(rd, 31);
            }
        } else {
            if (d.rd != d.rn) mov(rd, src(d.rn));
            const int n = static_cast<int>(d.imm);
            if (alone == Handler::lslImm) shl(rd, n);
            else if (alone == Handler::lsrImm) shr(rd, n);
            else sar(rd, n);
            if (flags) carry(false);
        }
        if (flags) nz(rd);
        return;
    }
    case Handler::movsReg: {
        const Reg32 rd = r(d.rd);
        if (d.rd != d.rn) mov(rd, src(d.rn));
        if (flags) nz(rd);
        return;
    }
    case Handler::addReg:
    case Handler::subReg:
    case Handler::addImm3:
    case Handler::subImm3:
    case Handler::addImm8:
    case Handler::subImm8: {
        const bool sub = alone == Handler::subReg || alone == Handler::subImm3 || alone == Handler::subImm8;
        const bool byRegister = alone == Handler::addReg || alone == Handler::subReg;
        const Reg32 rd = r(d.rd);
        const auto apply = [&](const Reg32& to) {
            if (byRegister) {
                if (sub) this->sub(to, src(d.rm));
                else add(to, src(d.rm));
            } else {
                if (sub) this->sub(to, static_cast<int>(d.imm));
                else add(to, static_cast<int>(d.imm));
            }
        };
        if (byRegister && d.rm == d.rd && d.rn != d.rd) {
            // rd is the second operand: through eax.
            mov(x::eax, src(d.rn));
            apply(x::eax);
            if (flags) {
                carry(sub);
                overflow();
            }
            mov(rd, x::eax);
        } else {
            if (d.rd != d.rn) mov(rd, src(d.rn));
            apply(rd);
            if (flags) {
                carry(sub);
                overflow();
            }
        }
        if (flags) nz(rd);
        return;
    }
    case Handler::movImm: {
        const Reg32 rd = r(d.rd);
        mov(rd, static_cast<int>(d.imm));
        if (flags) nz(rd);
        return;
    }
    case Handler::cmpImm:
    case Handler::cmpReg:
    case Handler::cmnReg:
    case Handler::cmpHi:
    case Handler::tstReg: {
        if (!flags) return;  // nothing else to do
        const unsigned first = alone == Handler::cmpImm || alone == Handler::cmpHi ? d.rn : d.rd;
        mov(x::eax, src(first));
        if (alone == Handler::cmpImm) sub(x::eax, static_cast<int>(d.imm));
        else if (alone == Handler::cmnReg) add(x::eax, src(d.rm));
        else if (alone == Handler::tstReg) and_(x::eax, src(d.rm));
        else sub(x::eax, src(d.rm));
        if (alone != Handler::tstReg) {
            carry(alone != Handler::cmnReg);
            overflow();
        }
        nz(x::eax);
        return;
    }
    case Handler::andReg:
    case Handler::eorReg:
    case Handler::orrReg:
    case Handler::mulReg: {
        const Reg32 rd = r(d.rd);
        const Xbyak::Operand& rm = src(d.rm);
        if (alone == Handler::andReg) and_(rd, rm);
        else if (alone == Handler::eorReg) xor_(rd, rm);
        else if (alone == Handler::orrReg) or_(rd, rm);
        else imul(rd, rm);
        if (flags) nz(rd);
        return;
    }
    case Handler::adcReg:
    case Handler::sbcReg: {
        // C into the host's carry (for SBCS, its inverse: x86 subtracts the borrow).
        const Reg32 rd = r(d.rd);
        const Xbyak::Operand& rm = src(d.rm);
        movzx(x::eax, x::byte[x::r15 + offC]);
        bt(x::eax, 0);
        if (alone == Handler::adcReg) {
            adc(rd, rm);
        } else {
            cmc();
            sbb(rd, rm);
        }
        carry(alone == Handler::sbcReg);
        overflow();
        nz(rd);
        return;
    }
    case Handler::rsbImm0: {
        const Reg32 rd = r(d.rd);
        xor_(x::eax, x::eax);
        sub(x::eax, src(d.rm));
        carry(true);
        overflow();
        mov(rd, x::eax);
        nz(rd);
        return;
    }
    case Handler::bicReg: {
        const Reg32 rd = r(d.rd);
        mov(x::eax, src(d.rm));
        not_(x::eax);
        and_(rd, x::eax);
        if (flags) nz(rd);
        return;
    }
    case Handler::mvnReg: {
        const Reg32 rd = r(d.rd);
        if (d.rd != d.rm) mov(rd, src(d.rm));
        not_(rd);
        if (flags) nz(rd);
        return;
    }
    case Handler::addPlain: {
        const Reg32 rd = r(d.rd);
        if (d.rd == d.rn) add(rd, src(d.rm));
        else if (d.rd == d.rm) add(rd, src(d.rn));
        else {
            mov(rd, src(d.rn));
            add(rd, src(d.rm));
        }
        return;
    }
    case Handler::movPlain: {
        if (d.rd != d.rm) mov(r(d.rd), src(d.rm));
        return;
    }
    case Handler::hint: return;
    default: return;  // (translatable() let nothing else through)
    }
}

// The access's address in eax.
void Emitter::address(const Decoded& d, Handler alone, std::size_t k) {
    if (alone == Handler::ldrLiteral) {
        mov(x::eax, ((run_.addresses[k] + 4u) & ~3u) + d.imm);
    } else if (registerOffsetForm(alone)) {
        lea(x::eax, x::ptr[r64(d.rn) + r64(d.rm)]);
    } else {
        lea(x::eax, x::ptr[r64(d.rn) + static_cast<int>(d.imm)]);
    }
}

void Emitter::ramOffset(const Decoded& d, Handler alone) {
    const int base = -static_cast<int>(memory_.ramBase);
    if (registerOffsetForm(alone)) lea(x::edx, x::ptr[r64(d.rn) + r64(d.rm) + base]);
    else lea(x::edx, x::ptr[r64(d.rn) + (static_cast<int>(d.imm) + base)]);
}

void Emitter::load(const Decoded& d, Handler alone, std::size_t k) {
    unsigned size = 4;
    bool signExtend = false;
    switch (alone) {
    case Handler::ldrhReg: case Handler::ldrhImm: size = 2; break;
    case Handler::ldrshReg: size = 2; signExtend = true; break;
    case Handler::ldrbReg: case Handler::ldrbImm: size = 1; break;
    case Handler::ldrsbReg: size = 1; signExtend = true; break;
    default: break;
    }
    const Reg32 rd = r(d.rd);
    const auto read = [this, rd, size, signExtend](const Xbyak::RegExp& from) {
        if (size == 4) mov(rd, x::dword[from]);
        else if (size == 2 && signExtend) movsx(rd, x::word[from]);
        else if (size == 2) movzx(rd, x::word[from]);
        else if (signExtend) movsx(rd, x::byte[from]);
        else movzx(rd, x::byte[from]);
    };
    Label& notRam = coldLabels_.emplace_back();
    Label& back = coldLabels_.emplace_back();
    // With the RAM's data held, the offset into RAM comes in one step (the
    // RAM's base is aligned: the offset's low bits are the address's).
    const bool held = ramHeld_ && alone != Handler::ldrLiteral;
    if (held) ramOffset(d, alone);
    else address(d, alone, k);
    Label& exit = exitAt(k);
    exitUnaligned(held ? x::dl : x::al, size, exit);
    if (!held) {
        mov(x::edx, x::eax);
        sub(x::edx, static_cast<int>(memory_.ramBase));
    }
    cmp(x::edx, static_cast<int>(memory_.ramSize));
    jae(notRam, T_NEAR);
    if (held) {
        read(ram_ + x::rdx);
    } else {
        add(x::rdx, x::qword[x::r14 + offRam]);
        read(x::rdx);
    }
    L(back);
    // Not RAM: flash, with its data wait, else the interpreter's.
    cold_.push_back([this, &notRam, &back, &exit, read, held] {
        L(notRam);
        if (held) lea(x::eax, x::ptr[x::rdx + static_cast<int>(memory_.ramBase)]);
        cmp(x::eax, static_cast<int>(memory_.flashSize));
        jae(exit, T_NEAR);
        add(x::rax, x::qword[x::r14 + offFlash]);
        read(x::rax);
        if (memory_.flashDataWait != 0) add(x::dword[x::r14 + offWaits], static_cast<int>(memory_.flashDataWait));
        jmp(back, T_NEAR);
    });
}

void Emitter::store(const Decoded& d, Handler alone, std::size_t k) {
    unsigned size = 4;
    if (alone == Handler::strhReg || alone == Handler::strhImm) size = 2;
    else if (alone == Handler::strbReg || alone == Handler::strbImm) size = 1;
    const Reg32 rd = r(d.rd);
    if (ramHeld_) ramOffset(d, alone);
    else address(d, alone, k);
    Label& exit = exitAt(k);
    exitUnaligned(ramHeld_ ? x::dl : x::al, size, exit);
    // RAM only, in a line that never held decoded code.
    if (!ramHeld_) {
        mov(x::edx, x::eax);
        sub(x::edx, static_cast<int>(memory_.ramBase));
    }
    cmp(x::edx, static_cast<int>(memory_.ramSize));
    jae(exit, T_NEAR);
    mov(x::eax, x::edx);
    shr(x::eax, 5);
    add(x::rax, x::qword[x::r14 + offLines]);
    cmp(x::byte[x::rax], 0);
    jne(exit, T_NEAR);
    if (!ramHeld_) add(x::rdx, x::qword[x::r14 + offRam]);
    const Xbyak::RegExp to = ramHeld_ ? ram_ + x::rdx : Xbyak::RegExp(x::rdx);
    if (size == 4) mov(x::dword[to], rd);
    else if (size == 2) mov(x::word[to], rd.cvt16());
    else mov(x::byte[to], rd.cvt8());
}

// The bus write's four (k: the data store), made for the plan the block
// was translated with (plan_): what the copy's planned bus write does
// (L_busWritePlanned, own_execute.cpp), the latch called on WR's rising
// edge; then the pause. It works in the caller-saved registers: those that
// hold guest registers live at the call are saved around it, those that
// hold ones written but dead there are put in their homes first (and back
// for a side exit).
void Emitter::busWrite(std::size_t k, std::uint32_t liveAtCall) {
    if (batched_) return batchedBusWrite(k);
    const Decoded& data = run_.instructions[k];
    const Decoded& low = run_.instructions[k + 1];
    const Decoded& pause = run_.instructions[k + 2];
    const BusShape& p = plan_;
    std::vector<Reg64> saved;
    std::vector<unsigned> spilled;
    for (unsigned g = 0; g < 16; ++g) {
        if ((regs_.host >> g & 1u) == 0 || hostOf_[g] < calleeSaved) continue;
        if ((liveAtCall >> g & 1u) != 0) saved.push_back(pool[hostOf_[g]]);
        else if ((regs_.written >> g & 1u) != 0) spilled.push_back(g);
    }
    const bool pad = saved.size() % 2 != 0;  // (the stack 16-aligned at the call)
    const auto restore = [this, saved, pad] {
        if (pad) add(x::rsp, 8);
        for (std::size_t i = saved.size(); i-- > 0;) pop(saved[i]);
    };
    Label& exit = exitAt(k);
    Label& fail = coldLabels_.emplace_back();
    Label& done = coldLabels_.emplace_back();
    // WR's low value takes it low.
    test(src(low.rd), 1);
    jnz(exit, T_NEAR);
    for (unsigned g : spilled) mov(home(g), r(g));
    for (const Reg64& s : saved) push(s);
    if (pad) sub(x::rsp, 8);
    mov(x::eax, src(data.rd));
    mov(x::r8, x::qword[x::r14 + offPins]);
    const auto reg = [&](std::uint32_t offset) { return x::dword[x::r8 + static_cast<int>(offset)]; };
    if (p.steady) {
        // Steady (OwnCpu::planBus): what steadyBusWrite does. eax: the data
        // port's out; edx: its level.
        and_(x::eax, p.take);
        or_(x::eax, x::dword[x::r14 + offKeptOut]);
        mov(x::edx, x::eax);
        and_(x::edx, p.dataDir);
        or_(x::edx, x::dword[x::r14 + offUndrivenLevel]);
        if (p.dataWatched != 0) {
            mov(x::ecx, reg(p.dataLevel));
            xor_(x::ecx, x::edx);
            test(x::ecx, p.dataWatched);
            jnz(fail, T_NEAR);
        }
        mov(reg(p.dataOut), x::eax);
        mov(reg(p.dataLevel), x::edx);
        mov(x::eax, x::dword[x::r14 + offHighOut]);
        mov(reg(p.latchOut), x::eax);
        mov(x::eax, x::dword[x::r14 + offHighLevel]);
        mov(reg(p.latchLevel), x::eax);
        mov(x::rdi, x::qword[x::r14 + offLatchContext]);
        if (p.word) {
            mov(x::esi, x::edx);
            call(x::qword[x::r14 + offWord]);
        } else {
            call(x::qword[x::r14 + offLatch]);
        }
    } else {
        plannedPins(p, fail, done);
    }
    L(done);
    restore();
    alu(pause, handlerFor(pause), true);
    cold_.push_back([this, &fail, &exit, restore, spilled] {
        L(fail);
        restore();
        for (unsigned g : spilled) mov(r(g), home(g));
        jmp(exit, T_NEAR);
    });
}

// A batched steady bus write (k: the data store): its value kept as the
// next word; the pins are moved, and the words handed on, at the flush
// before the code returns (Context::flush). Then the pause.
void Emitter::batchedBusWrite(std::size_t k) {
    const Decoded& data = run_.instructions[k];
    const Decoded& low = run_.instructions[k + 1];
    const Decoded& pause = run_.instructions[k + 2];
    Label& exit = exitAt(k);
    // WR's low value takes it low.
    test(src(low.rd), 1);
    jnz(exit, T_NEAR);
    if ((regs_.host >> data.rd & 1u) != 0) {
        mov(x::dword[x::r14 + offWords + 4 * static_cast<int>(held_)], r(data.rd));
    } else {
        mov(x::eax, src(data.rd));
        mov(x::dword[x::r14 + offWords + 4 * static_cast<int>(held_)], x::eax);
    }
    ++held_;
    alu(pause, handlerFor(pause), true);
}

// The planned bus write's pins (r8: the pins; eax: the data word), the
// latch called on WR's rising edge.
void Emitter::plannedPins(const BusShape& p, Label& fail, Label& done) {
    const auto reg = [&](std::uint32_t offset) { return x::dword[x::r8 + static_cast<int>(offset)]; };
    // ecx: the data port's out; esi: its level.
    and_(x::eax, p.take);
    if (p.keep != 0) {
        mov(x::ecx, reg(p.dataOut));
        and_(x::ecx, p.keep);
        or_(x::ecx, x::eax);
    } else {
        mov(x::ecx, x::eax);
    }
    mov(x::esi, x::ecx);
    and_(x::esi, p.dataDir);
    if (p.dataUndriven != 0) {
        mov(x::edi, reg(p.dataLevel));
        and_(x::edi, p.dataUndriven);
        or_(x::esi, x::edi);
    }
    if (p.dataWatched != 0) {
        mov(x::edi, reg(p.dataLevel));
        xor_(x::edi, x::esi);
        test(x::edi, p.dataWatched);
        jnz(fail, T_NEAR);
    }
    // eax: the latch port's out, edx: its level (the data port's new ones when the same).
    if (p.samePort) {
        mov(x::eax, x::ecx);
        mov(x::edx, x::esi);
    } else {
        mov(x::eax, reg(p.latchOut));
        mov(x::edx, reg(p.latchLevel));
    }
    // edi: the level with WR low; nothing but WR may move.
    mov(x::edi, x::eax);
    and_(x::edi, ~p.latchPin & p.latchDir);
    if (p.latchUndriven != 0) {
        mov(x::r9d, x::edx);
        and_(x::r9d, p.latchUndriven);
        or_(x::edi, x::r9d);
    }
    mov(x::r9d, x::edx);
    xor_(x::r9d, x::edi);
    test(x::r9d, ~p.latchPin);
    jnz(fail, T_NEAR);
    // eax: out with WR high; r10d: its level.
    or_(x::eax, p.latchPin);
    mov(x::r10d, x::eax);
    and_(x::r10d, p.latchDir);
    if (p.latchUndriven != 0) {
        mov(x::r11d, x::edi);
        and_(x::r11d, p.latchUndriven);
        or_(x::r10d, x::r11d);
    }
    mov(reg(p.dataOut), x::ecx);
    mov(reg(p.dataLevel), x::esi);
    mov(reg(p.latchOut), x::eax);
    mov(reg(p.latchLevel), x::r10d);
    // The latch on a rising edge of WR.
    not_(x::edi);
    test(x::r10d, x::edi);
    jz(done, T_NEAR);
    mov(x::rdi, x::qword[x::r14 + offLatchContext]);
    call(x::qword[x::r14 + offLatch]);
}

bool Emitter::emit(Translation& out) {
    const std::size_t n = run_.instructions.size(), body = bodyLength(run_);
    const Decoded& last = run_.instructions[n - 1];
    const std::uint32_t halfwords = slotOf(n - 1) + last.halfwords;
    exits_ = std::vector<Label>(halfwords + 1);
    exitUsed_.assign(halfwords + 1, false);
    heldAt_.assign(halfwords + 1, 0);
    nzAt_.assign(halfwords + 1, -1);
    regs_ = registersOf(run_, body);
    if (!regs_.ok) return false;
    std::uint32_t busWrites = 0;
    for (const Step& s : regs_.steps) {
        if (s.bus && !plan_.planned) return false;
        if (s.bus) ++busWrites;
    }
    batched_ = plan_.steady && plan_.word && plan_.batched && busWrites > 0 && busWrites <= Context::maxWords;

    // Host registers: the callee-saved first to those live across the most
    // bus writes' calls (saved around each one otherwise), then by how
    // often each is used.
    std::vector<unsigned> order;
    for (unsigned g = 0; g < 16; ++g)
        if ((regs_.host >> g & 1u) != 0) order.push_back(g);
    std::stable_sort(order.begin(), order.end(), [&](unsigned a, unsigned b) {
        if (regs_.crossings[a] != regs_.crossings[b]) return regs_.crossings[a] > regs_.crossings[b];
        return regs_.uses[a] > regs_.uses[b];
    });
    for (std::size_t i = 0; i < order.size(); ++i) hostOf_[order[i]] = static_cast<std::uint8_t>(i);
    for (unsigned g = 0; g < 16; ++g) {
        hostRegs_.push_back(r(g));
        homes_.push_back(home(g));
    }
    const std::uint32_t writeBack = regs_.written & regs_.host;
    // RAM's data in a free host register: a callee-saved one, or any when no
    // bus write calls out of the code before its end.
    const auto hosts = static_cast<std::size_t>(std::popcount(regs_.host));
    const bool calls = busWrites > 0 && !batched_;
    ramHeld_ = hosts < pool.size() && (hosts < calleeSaved || !calls) && memory_.ramBase % 4 == 0;
    if (ramHeld_) ram_ = pool[hosts];

    // Entry: the callee-saved registers, the stack 16-aligned, the guest registers.
    push(x::rbx);
    push(x::rbp);
    push(x::r12);
    push(x::r13);
    push(x::r14);
    push(x::r15);
    sub(x::rsp, 8);
    mov(x::r15, x::rdi);
    mov(x::r14, x::rsi);
    for (unsigned g = 0; g < 16; ++g)
        if ((regs_.host >> g & 1u) != 0) mov(r(g), home(g));
    if (ramHeld_) mov(ram_, x::qword[x::r14 + offRam]);

    // Whether N and Z may be read after each step: at a later side exit or
    // the end, before an instruction sets them again.
    const std::size_t steps = regs_.steps.size();
    std::vector<bool> setsNz(steps, false), nzReadAfter(steps, false);
    for (std::size_t i = 0; i < steps; ++i) {
        const Step& s = regs_.steps[i];
        if (s.bus || s.mayExit) continue;
        const Decoded& d = run_.instructions[s.at];
        setsNz[i] = setsNzFlags(handlerFor(d), bare(d, run_.handlers[s.at]));
    }
    bool read = true;
    for (std::size_t i = steps; i-- > 0;) {
        nzReadAfter[i] = read;
        if (regs_.steps[i].mayExit) read = true;
        else if (setsNz[i]) read = false;
    }
    for (std::size_t i = 0; i < steps; ++i) {
        const Step& s = regs_.steps[i];
        const Decoded& d = run_.instructions[s.at];
        const Handler alone = handlerFor(d);
        // N and Z held in a register this step changes: stored first if
        // still wanted after it, else forgotten once its own exits are made.
        bool forget = false;
        if (pendingNz_ >= 0 && (s.writes >> pendingNz_ & 1u) != 0) {
            if (setsNz[i]) pendingNz_ = -1;
            else if (nzReadAfter[i]) flushNz();
            else forget = true;
        }
        if (s.bus && !batched_) flushNz();  // (its call leaves the caller-saved registers undefined)
        currentRd_ = d.rd;
        if (s.bus) busWrite(s.at, regs_.liveAtCall[i]);
        else if (isLoad(alone)) load(d, alone, s.at);
        else if (isStore(alone)) store(d, alone, s.at);
        else alu(d, alone, bare(d, run_.handlers[s.at]));
        if (forget) pendingNz_ = -1;
    }
    flushNz();
    // The end: past the run, or before its branch (eax: the slot where the
    // copy goes on; edx: the words held back, with batched bus writes).
    Label leave;
    mov(x::eax, body == n ? halfwords : slotOf(n - 1));
    if (batched_) mov(x::edx, held_);
    L(leave);
    for (unsigned g = 0; g < 16; ++g)
        if ((writeBack >> g & 1u) != 0) mov(home(g), r(g));
    if (batched_) {
        // The flush, with the guest registers in their homes (rbx is free now).
        Label none;
        test(x::edx, x::edx);
        jz(none, T_NEAR);
        mov(x::ebx, x::eax);
        mov(x::rdi, x::r14);
        mov(x::esi, x::edx);
        call(x::qword[x::r14 + offFlush]);
        mov(x::eax, x::ebx);
        L(none);
    }
    add(x::rsp, 8);
    pop(x::r15);
    pop(x::r14);
    pop(x::r13);
    pop(x::r12);
    pop(x::rbp);
    pop(x::rbx);
    ret();
    for (const auto& c : cold_) c();
    for (std::uint32_t at = 0; at <= halfwords; ++at) {
        if (!exitUsed_[at]) continue;
        L(exits_[at]);
        storeNz(nzAt_[at]);
        mov(x::eax, at);
        if (batched_) mov(x::edx, heldAt_[at]);
        jmp(leave, T_NEAR);
    }
    if (Xbyak::GetError() != 0) return false;

    // Cycles to each instruction's start from the first one's end: the
    // costs in sequence, each store of a bus write 1 less (the I/O port).
    out.after.assign(halfwords + 1, 0);
    std::int64_t sum = 0;
    std::vector<int> refund(n, 0);
    for (std::size_t k = 0; k + 3 < n; ++k)
        if (planned(run_.handlers[k])) refund[k] = refund[k + 1] = refund[k + 3] = 1;
    for (std::size_t k = 1; k <= n; ++k) {
        sum += (k >= 2 ? run_.costs[k - 1] : 0) - refund[k - 1];
        const std::uint32_t at = k < n ? slotOf(k) : halfwords;
        // (Only the starts outside a bus write are exits, and none is below 0.)
        out.after[at] = sum < 0 ? 0u : static_cast<std::uint32_t>(sum);
    }
    out.bytes.assign(getCode(), getCode() + getSize());
    return true;
}

}  // namespace

bool translate(const Run& run, const Memory& memory, const BusShape& plan, Translation& out) {
    out = Translation{};
    if (!translatable(run)) return false;
    std::vector<std::uint8_t> scratch(4096 + 256 * run.instructions.size());
    Xbyak::ClearError();
    Emitter e(scratch.data(), scratch.size(), run, memory, plan);
    const bool ok = e.emit(out);
    Xbyak::ClearError();
    if (!ok) out = Translation{};
    return ok;
}

}  // namespace emu::own::native

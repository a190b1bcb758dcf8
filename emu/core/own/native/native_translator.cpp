// The translator of a block's run into x86-64 code (native_translator.hpp),
// encoded with xbyak. The code is position independent (relative jumps
// only, the helper called through the context), so that it can be made in a
// scratch buffer and copied where it runs.
#define XBYAK_NO_EXCEPTION
#include "native_translator.hpp"

#include <xbyak/xbyak.h>

#include <array>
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
// caller-saved (saved around a call of the bus write). rax and rdx are
// scratch, r14 the context, r15 the core's state.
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

// The guest registers an instruction of the set reads or writes, or ~0u
// when it is not in the set.
std::uint32_t registersOf(const Decoded& d, Handler alone) {
    const auto bit = [](unsigned r) { return 1u << r; };
    switch (alone) {
    case Handler::lslImm: case Handler::movsReg: case Handler::lsrImm: case Handler::asrImm: case Handler::addImm3:
    case Handler::subImm3: case Handler::addImm8: case Handler::subImm8:
        return bit(d.rd) | bit(d.rn);
    case Handler::addReg: case Handler::subReg: case Handler::addPlain:
        return bit(d.rd) | bit(d.rn) | bit(d.rm);
    case Handler::movImm: return bit(d.rd);
    case Handler::cmpImm: return bit(d.rn);
    case Handler::adcReg: case Handler::sbcReg: case Handler::rsbImm0:
    case Handler::cmpReg: case Handler::cmnReg: case Handler::tstReg: case Handler::andReg: case Handler::eorReg:
    case Handler::orrReg: case Handler::bicReg: case Handler::mvnReg: case Handler::mulReg: case Handler::movPlain:
        return bit(d.rd) | bit(d.rm);
    case Handler::cmpHi: return d.rn == 15 || d.rm == 15 ? ~0u : bit(d.rn) | bit(d.rm);
    case Handler::hint: return 0;
    case Handler::ldrLiteral: return bit(d.rd);
    default: break;
    }
    if (isLoad(alone) || isStore(alone)) return bit(d.rd) | bit(d.rn) | (registerOffsetForm(alone) ? bit(d.rm) : 0u);
    return ~0u;
}

// Whether the copy runs d without its flags (own::blockHandlers()).
bool bare(const Decoded& d, Handler h) {
    switch (h) {
#define EMU_OWN_NATIVE_BARE_CASE(name) case Handler::name:
        EMU_OWN_BARE(EMU_OWN_NATIVE_BARE_CASE)
#undef EMU_OWN_NATIVE_BARE_CASE
        return true;
    case Handler::hint: return d.op != Op::hint;  // a compare whose flags nobody reads
    default: return false;
    }
}

// The instruction at k is the first of the run's last instruction when it is a branch.
std::size_t bodyLength(const Run& run) {
    const std::size_t n = run.instructions.size();
    return n > 0 && run.instructions[n - 1].end != BlockEnd::none ? n - 1 : n;
}

}  // namespace

bool translatable(const Run& run) {
    const std::size_t n = run.instructions.size(), body = bodyLength(run);
    if (n == 0 || run.handlers.size() != n || run.addresses.size() != n || run.costs.size() != n) return false;
    std::uint32_t used = 0;
    for (std::size_t k = 0; k < body; ++k) {
        const Decoded& d = run.instructions[k];
        const Handler h = run.handlers[k];
        if (h == Handler::busWrite) return false;  // (not planned: the interpreter's)
        if (h == Handler::busWritePlanned) {
            if (k + 3 >= body) return false;
            for (std::size_t j = k; j < k + 4; ++j) {
                const std::uint32_t r = registersOf(run.instructions[j], handlerFor(run.instructions[j]));
                if (r == ~0u) return false;
                used |= r;
            }
            k += 3;
            continue;
        }
        if (d.halfwords != 1) return false;
        const std::uint32_t r = registersOf(d, handlerFor(d));
        if (r == ~0u) return false;
        used |= r;
    }
    return (used & 0x8000u) == 0 && static_cast<std::size_t>(__builtin_popcount(used)) <= pool.size();
}

namespace {

class Emitter : public Xbyak::CodeGenerator {
public:
    Emitter(std::uint8_t* buffer, std::size_t size, const Run& run, const Memory& memory)
        : CodeGenerator(size, buffer), run_(run), memory_(memory) {}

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
    static constexpr int offBus = static_cast<int>(offsetof(Context, busWrite));
    static constexpr int offBusContext = static_cast<int>(offsetof(Context, busContext));

    Reg32 r(unsigned guest) const { return pool[hostOf_[guest]].cvt32(); }
    Reg64 r64(unsigned guest) const { return pool[hostOf_[guest]]; }
    // The halfword index of instruction k from the run's start (the copy's slot).
    std::uint32_t slotOf(std::size_t k) const { return (run_.addresses[k] - run_.addresses[0]) >> 1; }
    Label& exitAt(std::size_t k) {
        const std::uint32_t at = slotOf(k);
        exitUsed_[at] = true;
        return exits_[at];
    }

    void nz(const Reg32& result) {
        movsxd(x::rax, result);
        mov(x::qword[x::r15 + offNz], x::rax);
    }
    void carry(bool inverted) {
        if (inverted) setnc(x::byte[x::r15 + offC]);
        else setc(x::byte[x::r15 + offC]);
    }
    void overflow() { seto(x::byte[x::r15 + offV]); }

    void alu(const Decoded& d, Handler alone, bool noFlags);
    void address(const Decoded& d, Handler alone, std::size_t k);
    void load(const Decoded& d, Handler alone, std::size_t k);
    void store(const Decoded& d, Handler alone, std::size_t k);
    void busWrite(std::size_t k);

    const Run& run_;
    const Memory& memory_;
    std::array<std::uint8_t, 16> hostOf_{};
    std::uint32_t used_ = 0, written_ = 0;
    std::vector<Label> exits_;
    std::vector<bool> exitUsed_;
    std::deque<Label> coldLabels_;
    std::vector<std::function<void()>> cold_;  // out-of-line paths, emitted after the body
};

void Emitter::alu(const Decoded& d, Handler alone, bool noFlags) {
    const bool flags = !noFlags;
    switch (alone) {
    case Handler::lslImm:
    case Handler::lsrImm:
    case Handler::asrImm: {
        const Reg32 rd = r(d.rd), rn = r(d.rn);
        if (d.imm == 32) {  // LSR and ASR #32: C is bit 31
            if (flags) {
                bt(rn, 31);
                carry(false);
            }
            if (alone == Handler::lsrImm) {
                xor_(rd, rd);
            } else {
                if (rd != rn) mov(rd, rn);
                sar(rd, 31);
            }
        } else {
            if (rd != rn) mov(rd, rn);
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
        const Reg32 rd = r(d.rd), rn = r(d.rn);
        if (rd != rn) mov(rd, rn);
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
        const Reg32 rd = r(d.rd), rn = r(d.rn);
        const auto apply = [&](const Reg32& to) {
            if (byRegister) {
                if (sub) this->sub(to, r(d.rm));
                else add(to, r(d.rm));
            } else {
                if (sub) this->sub(to, static_cast<int>(d.imm));
                else add(to, static_cast<int>(d.imm));
            }
        };
        if (byRegister && d.rm == d.rd && d.rn != d.rd) {
            // rd is the second operand: through eax.
            mov(x::eax, rn);
            apply(x::eax);
            if (flags) {
                carry(sub);
                overflow();
            }
            mov(rd, x::eax);
        } else {
            if (rd != rn) mov(rd, rn);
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
        mov(x::eax, r(first));
        if (alone == Handler::cmpImm) sub(x::eax, static_cast<int>(d.imm));
        else if (alone == Handler::cmnReg) add(x::eax, r(d.rm));
        else if (alone == Handler::tstReg) and_(x::eax, r(d.rm));
        else sub(x::eax, r(d.rm));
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
        const Reg32 rd = r(d.rd), rm = r(d.rm);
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
        const Reg32 rd = r(d.rd), rm = r(d.rm);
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
        sub(x::eax, r(d.rm));
        carry(true);
        overflow();
        mov(rd, x::eax);
        nz(rd);
        return;
    }
    case Handler::bicReg: {
        const Reg32 rd = r(d.rd);
        mov(x::eax, r(d.rm));
        not_(x::eax);
        and_(rd, x::eax);
        if (flags) nz(rd);
        return;
    }
    case Handler::mvnReg: {
        const Reg32 rd = r(d.rd), rm = r(d.rm);
        if (rd != rm) mov(rd, rm);
        not_(rd);
        if (flags) nz(rd);
        return;
    }
    case Handler::addPlain: {
        const Reg32 rd = r(d.rd), rn = r(d.rn), rm = r(d.rm);
        if (rd == rn) add(rd, rm);
        else if (rd == rm) add(rd, rn);
        else {
            mov(rd, rn);
            add(rd, rm);
        }
        return;
    }
    case Handler::movPlain: {
        const Reg32 rd = r(d.rd), rm = r(d.rm);
        if (rd != rm) mov(rd, rm);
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
    address(d, alone, k);
    Label& exit = exitAt(k);
    if (size > 1) {
        test(x::al, static_cast<int>(size - 1));
        jnz(exit, T_NEAR);
    }
    const Reg32 rd = r(d.rd);
    const auto read = [this, rd, size, signExtend](const Reg64& from) {
        if (size == 4) mov(rd, x::dword[from]);
        else if (size == 2 && signExtend) movsx(rd, x::word[from]);
        else if (size == 2) movzx(rd, x::word[from]);
        else if (signExtend) movsx(rd, x::byte[from]);
        else movzx(rd, x::byte[from]);
    };
    Label& notRam = coldLabels_.emplace_back();
    Label& back = coldLabels_.emplace_back();
    mov(x::edx, x::eax);
    sub(x::edx, static_cast<int>(memory_.ramBase));
    cmp(x::edx, static_cast<int>(memory_.ramSize));
    jae(notRam, T_NEAR);
    add(x::rdx, x::qword[x::r14 + offRam]);
    read(x::rdx);
    L(back);
    // Not RAM: flash, with its data wait, else the interpreter's.
    cold_.push_back([this, &notRam, &back, &exit, read] {
        L(notRam);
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
    address(d, alone, k);
    Label& exit = exitAt(k);
    if (size > 1) {
        test(x::al, static_cast<int>(size - 1));
        jnz(exit, T_NEAR);
    }
    // RAM only, in a line that never held decoded code.
    mov(x::edx, x::eax);
    sub(x::edx, static_cast<int>(memory_.ramBase));
    cmp(x::edx, static_cast<int>(memory_.ramSize));
    jae(exit, T_NEAR);
    mov(x::eax, x::edx);
    shr(x::eax, 5);
    add(x::rax, x::qword[x::r14 + offLines]);
    cmp(x::byte[x::rax], 0);
    jne(exit, T_NEAR);
    add(x::rdx, x::qword[x::r14 + offRam]);
    const Reg32 rd = r(d.rd);
    if (size == 4) mov(x::dword[x::rdx], rd);
    else if (size == 2) mov(x::word[x::rdx], rd.cvt16());
    else mov(x::byte[x::rdx], rd.cvt8());
}

// The bus write's four (k: the data store), by the helper; then the pause.
void Emitter::busWrite(std::size_t k) {
    const Decoded& data = run_.instructions[k];
    const Decoded& low = run_.instructions[k + 1];
    const Decoded& pause = run_.instructions[k + 2];
    std::vector<Reg64> saved;
    for (std::size_t i = calleeSaved; i < pool.size(); ++i)
        for (unsigned g = 0; g < 16; ++g)
            if ((used_ >> g & 1u) != 0 && hostOf_[g] == i) saved.push_back(pool[i]);
    for (const Reg64& s : saved) push(s);
    const bool pad = saved.size() % 2 != 0;  // (the stack 16-aligned at the call)
    if (pad) sub(x::rsp, 8);
    mov(x::eax, r(data.rd));
    mov(x::edx, r(low.rd));
    mov(x::esi, x::eax);
    mov(x::rdi, x::qword[x::r14 + offBusContext]);
    call(x::qword[x::r14 + offBus]);
    if (pad) add(x::rsp, 8);
    for (std::size_t i = saved.size(); i-- > 0;) pop(saved[i]);
    test(x::al, x::al);
    jz(exitAt(k), T_NEAR);
    alu(pause, handlerFor(pause), true);
}

bool Emitter::emit(Translation& out) {
    const std::size_t n = run_.instructions.size(), body = bodyLength(run_);
    const Decoded& last = run_.instructions[n - 1];
    const std::uint32_t halfwords = slotOf(n - 1) + last.halfwords;
    exits_ = std::vector<Label>(halfwords + 1);
    exitUsed_.assign(halfwords + 1, false);

    // Registers: each guest one the run uses gets a host one, in order of first use.
    std::size_t next = 0;
    for (std::size_t k = 0; k < body; ++k) {
        const Decoded& d = run_.instructions[k];
        const std::uint32_t regs = registersOf(d, handlerFor(d));
        for (unsigned g = 0; g < 16; ++g)
            if ((regs >> g & 1u) != 0 && (used_ >> g & 1u) == 0) {
                used_ |= 1u << g;
                hostOf_[g] = static_cast<std::uint8_t>(next++);
            }
        written_ |= registersWritten(d);
    }
    written_ &= used_;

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
        if ((used_ >> g & 1u) != 0) mov(r(g), x::dword[x::r15 + offR + 4 * static_cast<int>(g)]);

    for (std::size_t k = 0; k < body; ++k) {
        const Decoded& d = run_.instructions[k];
        const Handler h = run_.handlers[k];
        const Handler alone = handlerFor(d);
        if (h == Handler::busWritePlanned) {
            busWrite(k);
            k += 3;
        } else if (isLoad(alone)) {
            load(d, alone, k);
        } else if (isStore(alone)) {
            store(d, alone, k);
        } else {
            alu(d, alone, bare(d, h));
        }
    }
    // The end: past the run, or before its branch.
    Label leave;
    mov(x::eax, body == n ? halfwords : slotOf(n - 1));
    L(leave);
    for (unsigned g = 0; g < 16; ++g)
        if ((written_ >> g & 1u) != 0) mov(x::dword[x::r15 + offR + 4 * static_cast<int>(g)], r(g));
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
        mov(x::eax, at);
        jmp(leave, T_NEAR);
    }
    if (Xbyak::GetError() != 0) return false;

    // Cycles to each instruction's start from the first one's end: the
    // costs in sequence, each store of a bus write 1 less (the I/O port).
    out.after.assign(halfwords + 1, 0);
    std::int64_t sum = 0;
    std::vector<int> refund(n, 0);
    for (std::size_t k = 0; k + 3 < n; ++k)
        if (run_.handlers[k] == Handler::busWritePlanned) refund[k] = refund[k + 1] = refund[k + 3] = 1;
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

bool translate(const Run& run, const Memory& memory, Translation& out) {
    out = Translation{};
    if (!translatable(run)) return false;
    std::vector<std::uint8_t> scratch(4096 + 192 * run.instructions.size());
    Xbyak::ClearError();
    Emitter e(scratch.data(), scratch.size(), run, memory);
    const bool ok = e.emit(out);
    Xbyak::ClearError();
    if (!ok) out = Translation{};
    return ok;
}

}  // namespace emu::own::native

/*
 * Charges emulated cycles to functions by way of a shadow call stack. Block and exception events
 * adjust the stack around a call to charge, which adds to the total, to the running function's
 * self cycles and to the inclusive cycles of each distinct function on the stack. The per-function
 * vectors share one index, the symbol's position, with an extra last slot for code without a
 * symbol.
 */
#include "profiler.hpp"

#include <algorithm>
#include <cstdio>

namespace emu {

namespace {
constexpr std::size_t maxDepth = 512;  // deeper means the shadow stack lost track (longjmp, stack switch)
constexpr std::uint32_t noReturn = 0xFFFF'FFFFu;
}

Profiler::Profiler(const SymbolTable& symbols) {
    for (const Symbol& s : symbols.functions()) names_.push_back(demangle(s.name));
    self_.assign(names_.size() + 1, 0);
    inclusive_.assign(names_.size() + 1, 0);
    calls_.assign(names_.size() + 1, 0);
    stamp_.assign(names_.size() + 1, 0);
}

void Profiler::charge(int function, std::int64_t signedCycles) {
    // A new serial makes every stamp stale at once, so stamp_ needs no clearing between charges.
    ++serial_;
    // Refunding 3 from a count of 10 adds 2^64 - 3, which wraps to 7.
    const auto cycles = static_cast<std::uint64_t>(signedCycles);  // adds modulo 2^64: a refund subtracts
    total_ += cycles;
    const std::size_t own = slot(function);
    self_[own] += cycles;
    inclusive_[own] += cycles;
    // The running function may also have a frame; stamping it here keeps the loop from adding its
    // cycles twice.
    stamp_[own] = serial_;
    for (const Frame& f : stack_) {
        const std::size_t s = slot(f.function);
        if (stamp_[s] == serial_) continue;  // recursion: count once
        stamp_[s] = serial_;
        inclusive_[s] += cycles;
    }
}

void Profiler::onBlock(std::uint32_t address, int function, std::uint32_t cycles, bool afterCall,
                       std::uint32_t returnAddress) {
    // Only the top frame is compared. The bottom frame stays, and an exception frame is left to
    // onExceptionReturn even if its address matches.
    if (stack_.size() > 1 && !stack_.back().exception && stack_.back().returnAddress == address) stack_.pop_back();
    // The bottom frame is the code that runs without having been called (the
    // reset handler): whatever runs with nothing above it.
    if (stack_.empty()) stack_.push_back({function, noReturn, false});
    else if (stack_.size() == 1 && !afterCall) stack_.back().function = function;
    if (afterCall) {
        // After clearing, the callee becomes the bottom frame, and its former callers gain no more
        // inclusive cycles from it.
        if (stack_.size() >= maxDepth) stack_.clear();
        stack_.push_back({function, returnAddress, false});
        ++calls_[slot(function)];
    }
    charge(function, cycles);
}

void Profiler::onExceptionEntry(int function, std::uint32_t returnAddress, std::uint32_t cycles) {
    if (stack_.size() >= maxDepth) stack_.clear();
    stack_.push_back({function, returnAddress, true});
    charge(function, cycles);
}

void Profiler::onExceptionReturn(std::uint32_t cycles) {
    // Charged before unwinding, so the return still counts for the handler and the code it
    // interrupted.
    if (!stack_.empty()) charge(stack_.back().function, cycles);
    // Call frames left above the exception frame go with it. If there is no exception frame the
    // stack empties, and the next block starts a new bottom frame.
    while (!stack_.empty()) {
        const bool wasException = stack_.back().exception;
        stack_.pop_back();
        if (wasException) break;
    }
}

void Profiler::refund(int function, std::uint32_t cycles) { charge(function, -static_cast<std::int64_t>(cycles)); }

void Profiler::onPassEnd(std::uint64_t totalCycles) {
    passCycles_.push_back(totalCycles - passStart_);
    passStart_ = totalCycles;
}

void Profiler::onReset() { stack_.clear(); }

// The stack is kept, so functions already in progress go on gaining inclusive cycles. stamp_ can
// stay too, because serial_ keeps growing.
void Profiler::restart(std::uint64_t totalCycles) {
    std::fill(self_.begin(), self_.end(), 0);
    std::fill(inclusive_.begin(), inclusive_.end(), 0);
    std::fill(calls_.begin(), calls_.end(), 0);
    total_ = 0;
    passStart_ = totalCycles;
    passCycles_.clear();
}

std::vector<Profiler::Entry> Profiler::top(std::size_t n) const {
    std::vector<Entry> all;
    for (std::size_t i = 0; i < self_.size(); ++i) {
        if (self_[i] == 0 && inclusive_[i] == 0) continue;
        all.push_back({i < names_.size() ? names_[i] : std::string("(no symbol)"), self_[i], inclusive_[i], calls_[i]});
    }
    std::sort(all.begin(), all.end(), [](const Entry& a, const Entry& b) { return a.self > b.self; });
    if (all.size() > n) all.resize(n);
    return all;
}

std::uint64_t Profiler::inclusiveOf(const std::string& prefix) const {
    std::uint64_t best = 0;
    for (std::size_t i = 0; i < names_.size(); ++i)
        if (names_[i].rfind(prefix, 0) == 0) best = std::max(best, inclusive_[i]);
    return best;
}

std::uint64_t Profiler::callsOf(const std::string& prefix) const {
    std::uint64_t calls = 0;
    std::uint64_t best = 0;
    // Finds the calls of the match with the most inclusive cycles, not the sum over matches; on a
    // tie the later symbol wins.
    for (std::size_t i = 0; i < names_.size(); ++i)
        if (names_[i].rfind(prefix, 0) == 0 && inclusive_[i] >= best) best = inclusive_[i], calls = calls_[i];
    return calls;
}

std::string describeAddress(const SymbolTable& symbols, std::uint32_t address) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%08X", address);
    const int f = symbols.functionAt(address);
    if (f < 0) return text;
    const Symbol& s = symbols.functions()[static_cast<std::size_t>(f)];
    char offset[16];
    // With a symbol at 0x08000100, address 0x08000112 gives the offset +0x12.
    std::snprintf(offset, sizeof offset, "+0x%X", address - s.address);
    return std::string(text) + " (" + demangle(s.name) + offset + ")";
}

}  // namespace emu

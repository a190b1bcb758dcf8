/*
 * Follows a core's blocks and exceptions with a shadow call stack and charges cycles to the run's
 * total, to a function's self count and to a node in a tree of call paths. Each frame holds the
 * index of its node, so a charge needs no walk along the stack. The stack therefore has to be
 * brought up to date before cycles are charged, which is the order the event methods keep.
 * Per-stack and inclusive figures are not tracked during the run; they are worked out from the
 * tree when asked for.
 */
#include "profiler.hpp"

#include <algorithm>
#include <cstdio>

namespace emu {

namespace {
constexpr std::size_t maxDepth = 512;  // deeper means the shadow stack lost track (longjmp, stack switch)
constexpr std::uint32_t noReturn = 0xFFFF'FFFFu;
}

Profiler::Profiler(const SymbolTable& symbols) : code_(symbols) {
    for (const Symbol& s : symbols.functions()) {
        names_.push_back(demangle(s.name));
        starts_.push_back(s.address);
    }
    // The slots: each function, then "(no symbol)", then "(asleep)".
    const std::size_t slots = names_.size() + 2;
    self_.assign(slots, 0);
    calls_.assign(slots, 0);
    entries_.assign(slots, 0);
    // Node 0 is the root. It stands for no function, and walks towards the callers stop at it.
    nodes_.push_back({0, 0});
}

std::string Profiler::nameOfSlot(std::size_t s) const {
    if (s < names_.size()) return names_[s];
    return s == names_.size() ? "(no symbol)" : "(asleep)";
}

// Finds or adds the node for slot below parent, so that the same call path leads to the same node
// each time. The last child found is remembered per node, which spares the map lookup when a path
// repeats.
std::uint32_t Profiler::child(std::uint32_t parent, std::size_t slot) {
    if (nodes_[parent].lastSlot == slot) return nodes_[parent].lastChild;
    // The parent fills the upper 32 bits and the slot the lower ones, so different pairs cannot
    // share a key.
    const std::uint64_t key = static_cast<std::uint64_t>(parent) << 32 | slot;
    const auto [it, added] = children_.try_emplace(key, static_cast<std::uint32_t>(nodes_.size()));
    if (added) nodes_.push_back({parent, static_cast<std::uint32_t>(slot)});
    // nodes_ is indexed afresh here because the push_back above may have moved its elements.
    nodes_[parent].lastSlot = static_cast<std::uint32_t>(slot);
    nodes_[parent].lastChild = it->second;
    return it->second;
}

void Profiler::push(int function, std::uint32_t returnAddress, bool exception) {
    // At the limit the whole stack is dropped, and the new frame starts again directly below the
    // root.
    if (stack_.size() >= maxDepth) stack_.clear();
    const std::uint32_t parent = stack_.empty() ? 0 : stack_.back().node;
    stack_.push_back({function, returnAddress, exception, child(parent, slot(function))});
}

// The same amount goes to the total, one self count and one node, so the self counts and the nodes
// each add up to the total. Sleep while main is the top frame lands on the path main;(asleep).
void Profiler::chargeSlot(std::size_t own, std::uint64_t cycles) {
    total_ += cycles;
    self_[own] += cycles;
    std::uint32_t node = 0;
    if (!stack_.empty()) {
        node = stack_.back().node;
        // Reached by a branch, not a call: a leaf of its own above the frame.
        if (nodes_[node].slot != own) node = child(node, own);
    } else {
        node = child(0, own);
    }
    nodes_[node].cycles += cycles;
}

void Profiler::charge(int function, std::int64_t signedCycles) {
    // Adds modulo 2^64: a refund subtracts.
    chargeSlot(slot(function), static_cast<std::uint64_t>(signedCycles));
}

// entry->counts is a position in tableCounts_ plus one, with 0 for an address that has not run
// yet. Addresses the code index does not cover are counted in a map instead.
Profiler::Counts& Profiler::countsOf(std::uint32_t address, CodeIndex::Entry* entry) {
    if (entry == nullptr) return otherCounts_[address];
    if (entry->counts == 0) {
        tableCounts_.push_back({address, {}});
        entry->counts = static_cast<std::uint32_t>(tableCounts_.size());
    }
    return tableCounts_[entry->counts - 1].second;
}

void Profiler::onBlock(std::uint32_t address, int function, std::uint32_t cycles, bool afterCall,
                       std::uint32_t returnAddress, bool taken) {
    block(address, function, code_.find(address), cycles, afterCall, returnAddress, taken);
}

// As onBlock(), for a caller that does not know the function: it is taken from the index entry,
// and searched for by address only when there is no entry.
void Profiler::onBlockAt(std::uint32_t address, std::uint32_t cycles, bool afterCall, std::uint32_t returnAddress,
                         bool taken) {
    CodeIndex::Entry* entry = code_.find(address);
    const int function = entry != nullptr ? entry->function : code_.functionAt(address);
    block(address, function, entry, cycles, afterCall, returnAddress, taken);
}

void Profiler::block(std::uint32_t address, int function, CodeIndex::Entry* entry, std::uint32_t cycles,
                     bool afterCall, std::uint32_t returnAddress, bool taken) {
    // Arriving at the top frame's return address is taken as its return. If main calls f with
    // return address 0x108, the block at 0x108 pops f and its cycles go to main. A function that f
    // branched to has no frame, so its return pops f just the same. Exception frames are left for
    // onExceptionReturn(), and the bottom frame stays.
    if (stack_.size() > 1 && !stack_.back().exception && stack_.back().returnAddress == address) stack_.pop_back();
    // The bottom frame is the code that runs without having been called (the
    // reset handler): whatever runs with nothing above it.
    if (stack_.empty()) {
        push(function, noReturn, false);
    } else if (stack_.size() == 1 && !afterCall && stack_.back().function != function) {
        stack_.back().function = function;
        stack_.back().node = child(0, slot(function));
    }
    const std::size_t own = slot(function);
    if (afterCall) {
        push(function, returnAddress, false);
        ++calls_[own];
    }
    // An entry is a block at the function's first instruction reached by a call or from another
    // function, so a loop back to the start does not count. The test for a negative function comes
    // first because the slot of code without a symbol lies past the end of starts_.
    if (function >= 0 && address == starts_[own] && (afterCall || lastSlot_ != own)) ++entries_[own];
    lastSlot_ = own;
    Counts& c = countsOf(address, entry);
    ++c.count;
    c.taken += taken ? 1 : 0;
    c.cycles += cycles;
    charge(function, cycles);
}

void Profiler::onExceptionEntry(int function, std::uint32_t returnAddress, std::uint32_t cycles) {
    push(function, returnAddress, true);
    // With the handler noted as the last function, its first block is not counted as a second
    // entry.
    lastSlot_ = slot(function);
    ++entries_[lastSlot_];
    charge(function, cycles);
}

// The cycles are charged before popping, so they go to the top frame of the handler. Then every
// frame up to and including the nearest exception frame goes, which also clears calls the handler
// never returned from. Without an exception frame the stack empties.
void Profiler::onExceptionReturn(std::uint32_t cycles) {
    if (!stack_.empty()) charge(stack_.back().function, cycles);
    while (!stack_.empty()) {
        const bool wasException = stack_.back().exception;
        stack_.pop_back();
        if (wasException) break;
    }
}

void Profiler::onSleep(std::uint64_t cycles) {
    if (cycles != 0) chargeSlot(names_.size() + 1, cycles);
}

// Takes cycles back from the node the current stack leads to, so it has to be called before the
// stack changes; otherwise a different path would be reduced.
void Profiler::refund(int function, std::uint32_t cycles) { charge(function, -static_cast<std::int64_t>(cycles)); }

// The core passes a running total, and the pass gets the difference: totals of 1000 and then 2500
// make the second pass 1500. An empty events text is stored too, which keeps both vectors in step.
void Profiler::onPassEnd(std::uint64_t totalCycles, std::string events) {
    passCycles_.push_back(totalCycles - passStart_);
    passEvents_.push_back(std::move(events));
    passStart_ = totalCycles;
}

// Only the frames go, as nothing returns across a reset; counts and passes carry on.
void Profiler::onReset() { stack_.clear(); }

// Zeroes the figures but keeps the stack, the nodes and the tableCounts_ elements. Live frames
// hold node indexes and the code index holds positions in tableCounts_, so removing either would
// leave those pointing at the wrong place.
void Profiler::restart(std::uint64_t totalCycles) {
    std::fill(self_.begin(), self_.end(), 0);
    std::fill(calls_.begin(), calls_.end(), 0);
    std::fill(entries_.begin(), entries_.end(), 0);
    for (Node& n : nodes_) n.cycles = 0;
    for (auto& [address, counts] : tableCounts_) counts = {};
    otherCounts_.clear();
    total_ = 0;
    passStart_ = totalCycles;
    passCycles_.clear();
    passEvents_.clear();
}

std::unordered_map<std::uint32_t, Profiler::Counts> Profiler::instructions() const {
    std::unordered_map<std::uint32_t, Counts> all = otherCounts_;
    for (const auto& [address, counts] : tableCounts_)
        if (counts.count != 0) all.emplace(address, counts);  // none: not run since restart()
    return all;
}

std::vector<Profiler::Stack> Profiler::stacks() const {
    std::vector<Stack> out;
    for (std::size_t i = 1; i < nodes_.size(); ++i) {
        if (nodes_[i].cycles == 0) continue;
        Stack s;
        s.cycles = nodes_[i].cycles;
        // The walk goes from the innermost frame to the root, hence the reversal into bottom-first
        // order.
        for (std::size_t n = i; n != 0; n = nodes_[n].parent) s.frames.push_back(nameOfSlot(nodes_[n].slot));
        std::reverse(s.frames.begin(), s.frames.end());
        out.push_back(std::move(s));
    }
    return out;
}

std::vector<std::uint64_t> Profiler::inclusiveBySlot() const {
    // A stack's cycles count for each function on it, once however often it
    // is there (recursion).
    std::vector<std::uint64_t> inclusive(self_.size(), 0);
    // Holds the number of the last node whose walk met the slot, so nothing needs clearing between
    // walks; 0 is free to mean none because they start at 1. Ten cycles on main;f;f add 10 to main
    // and 10 to f, not 20.
    std::vector<std::size_t> seenIn(self_.size(), 0);
    for (std::size_t i = 1; i < nodes_.size(); ++i) {
        const std::uint64_t cycles = nodes_[i].cycles;
        if (cycles == 0) continue;
        for (std::size_t n = i; n != 0; n = nodes_[n].parent) {
            const std::size_t s = nodes_[n].slot;
            if (seenIn[s] == i) continue;
            seenIn[s] = i;
            inclusive[s] += cycles;
        }
    }
    return inclusive;
}

// Slots that appear on no stack with cycles are left out. A function with only inclusive cycles is
// kept and sorts to the end. The function index is -1 for the two slots that are not functions.
std::vector<Profiler::Entry> Profiler::top(std::size_t n) const {
    const std::vector<std::uint64_t> inclusive = inclusiveBySlot();
    std::vector<Entry> all;
    for (std::size_t i = 0; i < self_.size(); ++i) {
        if (self_[i] == 0 && inclusive[i] == 0) continue;
        all.push_back({nameOfSlot(i), self_[i], inclusive[i], calls_[i], entries_[i],
                       i < names_.size() ? static_cast<int>(i) : -1});
    }
    std::sort(all.begin(), all.end(), [](const Entry& a, const Entry& b) { return a.self > b.self; });
    if (all.size() > n) all.resize(n);
    return all;
}

// Takes the largest of the matching functions rather than their sum, since one may call another
// and the shared cycles would count twice. Without a match the result is 0.
std::uint64_t Profiler::inclusiveOf(const std::string& prefix) const {
    const std::vector<std::uint64_t> inclusive = inclusiveBySlot();
    std::uint64_t best = 0;
    for (std::size_t i = 0; i < names_.size(); ++i)
        if (names_[i].rfind(prefix, 0) == 0) best = std::max(best, inclusive[i]);
    return best;
}

std::uint64_t Profiler::callsOf(const std::string& prefix) const {
    const std::vector<std::uint64_t> inclusive = inclusiveBySlot();
    std::uint64_t calls = 0;
    std::uint64_t best = 0;
    // Picks the match with the most inclusive cycles, the last one on a tie. Because of >=, a
    // match with no cycles is accepted as well.
    for (std::size_t i = 0; i < names_.size(); ++i)
        if (names_[i].rfind(prefix, 0) == 0 && inclusive[i] >= best) best = inclusive[i], calls = calls_[i];
    return calls;
}

// For a function main at 0x08000100, address 0x08000104 gives "0x08000104 (main+0x4)"; outside all
// functions only the number is returned.
std::string describeAddress(const SymbolTable& symbols, std::uint32_t address) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%08X", address);
    const int f = symbols.functionAt(address);
    if (f < 0) return text;
    const Symbol& s = symbols.functions()[static_cast<std::size_t>(f)];
    char offset[16];
    std::snprintf(offset, sizeof offset, "+0x%X", address - s.address);
    return std::string(text) + " (" + demangle(s.name) + offset + ")";
}

}  // namespace emu

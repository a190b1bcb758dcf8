/*
 * Decides which exception the core takes next from what is pending, enabled and active. Peripheral
 * lines, setPending() and register writes feed the pending state; next() weighs the best candidate
 * against the running priority, activate() moves it onto the stack of active exceptions and
 * complete() takes it off. Changes to pending bits, enables, lines or that stack end in update(),
 * which caches in attention_ whether an enabled exception is pending. Priorities are not part of
 * the cache and are compared on demand.
 */
#include "nvic.hpp"

#include <algorithm>
#include <bit>
#include <string>

namespace emu {

namespace {
constexpr std::uint32_t iser = 0x100, icer = 0x180, ispr = 0x200, icpr = 0x280, ipr = 0x400;
constexpr std::uint8_t implementedPriorityBits = 0xC0;
constexpr std::uint64_t irqBit(int irq) { return std::uint64_t{1} << (map::exc::irq0 + irq); }
}  // namespace

// lines_ stays as it is, since the peripherals own those levels: a line still asserted counts as
// pending straight after the reset, but waits until ISER enables its IRQ.
void Nvic::reset() {
    pending_ = 0;
    enabled_ = 0;
    irqPriority_.fill(0);
    svCallPriority_ = pendSvPriority_ = sysTickPriority_ = 0;
    active_.clear();
    update();
}

// A line is merged in here and not stored in pending_, so dropping it before entry withdraws the
// request, while a bit set through ISPR stays. An IRQ already active is left out, otherwise its
// own asserted line would keep it pending during its handler.
std::uint64_t Nvic::effectivePending() const {
    std::uint64_t p = pending_;
    for (int irq = 0; irq < 32; ++irq)
        if ((lines_ >> irq & 1u) != 0 && !isActive(map::exc::irq0 + irq)) p |= irqBit(irq);
    return p;
}

std::uint64_t Nvic::enabledMask() const {
    // Core exceptions are always enabled; IRQs by ISER.
    return 0xFFFFull | (static_cast<std::uint64_t>(enabled_) << map::exc::irq0);
}

void Nvic::update() { attention_ = (effectivePending() & enabledMask()) != 0; }

void Nvic::setPending(int exception) {
    pending_ |= std::uint64_t{1} << exception;
    update();
}

void Nvic::clearPending(int exception) {
    pending_ &= ~(std::uint64_t{1} << exception);
    update();
}

bool Nvic::isPending(int exception) const { return (effectivePending() >> exception & 1u) != 0; }

void Nvic::setLine(int irq, bool asserted) {
    const std::uint32_t bit = 1u << irq;
    const std::uint32_t before = lines_;
    lines_ = asserted ? (lines_ | bit) : (lines_ & ~bit);
    if (lines_ != before) update();
}

int Nvic::priority(int exception) const {
    switch (exception) {
    case map::exc::nmi: return -2;
    case map::exc::hardFault: return -1;
    case map::exc::svCall: return svCallPriority_;
    case map::exc::pendSv: return pendSvPriority_;
    case map::exc::sysTick: return sysTickPriority_;
    default:
        if (exception >= map::exc::irq0) return irqPriority_[static_cast<std::size_t>(exception - map::exc::irq0)];
        return 0;
    }
}

// Keeps the top two bits (0xFF becomes 0xC0) and ignores any other exception. No update() is
// needed, as attention_ does not depend on priorities.
void Nvic::setSystemPriority(int exception, std::uint8_t value) {
    value &= implementedPriorityBits;
    if (exception == map::exc::svCall) svCallPriority_ = value;
    if (exception == map::exc::pendSv) pendSvPriority_ = value;
    if (exception == map::exc::sysTick) sysTickPriority_ = value;
}

std::uint8_t Nvic::systemPriorityByte(int exception) const {
    return static_cast<std::uint8_t>(std::max(0, priority(exception)));
}

// Takes the minimum over the whole stack, not just its top, because a handler's priority can be
// rewritten while it is active. With nothing active the result is 256, above the largest settable
// 0xC0 (192), so any enabled exception can enter; PRIMASK gives 0, which only NMI (-2) and
// HardFault (-1) beat.
int Nvic::executionPriority(bool primask) const {
    int p = noPriority;
    for (int e : active_) p = std::min(p, priority(e));
    if (primask) p = std::min(p, 0);
    return p;
}

int Nvic::highestPending() const {
    const std::uint64_t candidates = effectivePending() & enabledMask();
    int best = 0;
    for (int e = 1; e < map::exc::count; ++e) {
        if ((candidates >> e & 1u) == 0) continue;
        // Strictly less, so on a tie the lower exception number stays: SysTick (15) beats IRQ 0
        // (16) when both have 0x40.
        if (best == 0 || priority(e) < priority(best)) best = e;
    }
    return best;
}

int Nvic::next(bool primask) const {
    const int e = highestPending();
    if (e == 0) return 0;
    // An equal priority does not preempt; it waits for the active handler to complete.
    return priority(e) < executionPriority(primask) ? e : 0;
}

void Nvic::activate(int exception) {
    pending_ &= ~(std::uint64_t{1} << exception);
    active_.push_back(exception);
    update();
}

int Nvic::complete() {
    if (active_.empty()) return 0;
    const int e = active_.back();
    active_.pop_back();
    // With the exception off the stack, a line still asserted counts as pending again, so
    // attention_ has to be worked out afresh.
    update();
    return e;
}

bool Nvic::isActive(int exception) const {
    return std::find(active_.begin(), active_.end(), exception) != active_.end();
}

bool Nvic::read(std::uint32_t offset, unsigned size, std::uint32_t& value, std::uint64_t) {
    if (size != 4) return false;
    if (offset == iser || offset == icer) {
        value = enabled_;
        return true;
    }
    if (offset == ispr || offset == icpr) {
        value = static_cast<std::uint32_t>(effectivePending() >> map::exc::irq0);
        return true;
    }
    if (offset >= ipr && offset < ipr + 32) {
        const std::size_t first = (offset - ipr);
        value = 0;
        for (std::size_t i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(irqPriority_[first + i]) << (8 * i);
        return true;
    }
    return false;
}

bool Nvic::write(std::uint32_t offset, unsigned size, std::uint32_t value, std::uint64_t) {
    if (size != 4) return false;
    if (offset == iser) {
        enabled_ |= value;
    } else if (offset == icer) {
        enabled_ &= ~value;
    } else if (offset == ispr) {
        pending_ |= static_cast<std::uint64_t>(value) << map::exc::irq0;
    } else if (offset == icpr) {
        pending_ &= ~(static_cast<std::uint64_t>(value) << map::exc::irq0);
    } else if (offset >= ipr && offset < ipr + 32 && (offset & 3u) == 0) {
        const std::size_t first = offset - ipr;
        for (std::size_t i = 0; i < 4; ++i)
            irqPriority_[first + i] = static_cast<std::uint8_t>((value >> (8 * i)) & implementedPriorityBits);
    } else {
        return false;
    }
    update();
    return true;
}

// --- Snapshots -------------------------------------------------------------

void Nvic::state(state::Archive& a) {
    a.bits(pending_, "pending exceptions", exceptionBits);
    a.field(enabled_);
    a.bits(lines_, "IRQ lines", drivenLines);
    a.bits(irqPriority_, "IRQ priority", implementedPriorityBits);
    a.bits(svCallPriority_, "SVCall priority", implementedPriorityBits);
    a.bits(pendSvPriority_, "PendSV priority", implementedPriorityBits);
    a.bits(sysTickPriority_, "SysTick priority", implementedPriorityBits);
    // Kept to be checked: it follows from the rest.
    bool attention = attention_;
    a.flag(attention, "attention");
    std::uint32_t n = static_cast<std::uint32_t>(active_.size());
    if (!a.count(n, 4, "number of active exceptions", static_cast<std::uint32_t>(std::popcount(exceptionBits)))) return;
    // Written oldest first, so pushing them in the same order on load rebuilds the nesting with
    // the innermost handler last.
    if (!a.loading()) {
        for (int e : active_) {
            auto saved = static_cast<std::int32_t>(e);
            a.field(saved);
        }
        return;
    }
    active_.clear();
    for (std::uint32_t i = 0; i < n && a.ok(); ++i) {
        std::int32_t e = 0;
        a.field(e, "active exception", std::int32_t{map::exc::nmi}, std::int32_t{map::exc::count - 1});
        a.check((exceptionBits >> e & 1u) != 0 && !isActive(e), "active exception",
                "exception " + std::to_string(e) + " cannot be active (or is active twice)");
        if (a.ok()) active_.push_back(e);
    }
    // attention_ must be recomputed from the loaded state before the saved flag can be compared
    // with it.
    update();
    a.check(attention == attention_, "attention", "it must follow from the pending and enabled exceptions");
}

}  // namespace emu

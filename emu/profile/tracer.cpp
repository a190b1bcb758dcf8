/*
 * Prints executed code as text, disassembling each block with Capstone in Thumb M-class mode. One
 * budget, remaining_, governs the listing: onBlock spends one per instruction printed, and at zero
 * both onBlock and onEvent return at once. A failed open or a stream error also sets it to zero,
 * so these end the listing the same way.
 */
#include "tracer.hpp"

#include <capstone/capstone.h>

#include "profiler.hpp"

namespace emu {

Tracer::Tracer(const SymbolTable& symbols, std::uint64_t limit, std::FILE* out)
    : symbols_(symbols), remaining_(limit), out_(out) {
    csh h = 0;
    if (cs_open(CS_ARCH_ARM, static_cast<cs_mode>(CS_MODE_THUMB | CS_MODE_MCLASS), &h) == CS_ERR_OK) handle_ = h;
    else remaining_ = 0;
}

Tracer::~Tracer() {
    if (handle_ != 0) {
        csh h = handle_;
        cs_close(&h);
    }
}

void Tracer::onBlock(std::uint64_t cycle, std::uint32_t address, const std::uint8_t* code, std::uint32_t size) {
    if (remaining_ == 0 || code == nullptr) return;
    std::fprintf(out_, "%12llu  %s\n", static_cast<unsigned long long>(cycle), describeAddress(symbols_, address).c_str());
    cs_insn* insn = nullptr;
    const std::size_t n = cs_disasm(handle_, code, size, address, 0, &insn);
    // The budget can run out inside a block, which is then cut short.
    for (std::size_t i = 0; i < n && remaining_ > 0; ++i, --remaining_) {
        char bytes[16];
        // Thumb halfwords are stored low byte first, so bytes swap in pairs: 00 F0 01 F8 prints as
        // f000 f801.
        if (insn[i].size == 4)
            std::snprintf(bytes, sizeof bytes, "%02x%02x %02x%02x", insn[i].bytes[1], insn[i].bytes[0], insn[i].bytes[3],
                          insn[i].bytes[2]);
        else
            std::snprintf(bytes, sizeof bytes, "%02x%02x", insn[i].bytes[1], insn[i].bytes[0]);
        std::fprintf(out_, "              %08llx  %-10s %-8s %s\n", static_cast<unsigned long long>(insn[i].address), bytes,
                     insn[i].mnemonic, insn[i].op_str);
    }
    if (n == 0) std::fprintf(out_, "              (%u bytes that do not decode)\n", size);
    if (insn != nullptr) cs_free(insn, n);
    // Calls made at zero return early, so only the block that spends the last instruction prints
    // this.
    if (remaining_ == 0) std::fprintf(out_, "(end of trace)\n");
    // A stream that fails (a full disk) ends the listing; the program sees
    // the stream's error at its end and fails the run.
    if (std::ferror(out_) != 0) remaining_ = 0;
}

void Tracer::onEvent(std::uint64_t cycle, const std::string& text) {
    if (remaining_ == 0) return;
    std::fprintf(out_, "%12llu  -- %s\n", static_cast<unsigned long long>(cycle), text.c_str());
    if (std::ferror(out_) != 0) remaining_ = 0;
}

}  // namespace emu

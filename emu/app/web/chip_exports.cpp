// The chip module's C functions, called by web/chip-console.js: one chip
// session per module. Numbers above 2^32 go out as doubles (exact to 2^53).
#include <emscripten/emscripten.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "boards/common/device_frame.hpp"
#include "chip_session.hpp"

namespace {

emu::web::ChipSession session;
// What the last call that hands out bytes made; valid until the next such call.
std::string text;
std::vector<std::uint8_t> bytesOut;

}  // namespace

// 0: refused (chip_message says why), 1: an image, 2: a snapshot.
extern "C" EMSCRIPTEN_KEEPALIVE std::int32_t chip_open(const std::uint8_t* bytes, std::uint32_t size, const char* fileName) {
    const emu::web::ChipSession::Kind kind = session.open({bytes, size}, fileName);
    return kind == emu::web::ChipSession::Kind::image ? 1 : kind == emu::web::ChipSession::Kind::snapshot ? 2 : 0;
}
extern "C" EMSCRIPTEN_KEEPALIVE const char* chip_message() { return session.message().c_str(); }

// Buttons one bit each: A 1, B 2, Reset 4, Flash 8. 1: a pass ran; 0: stopped.
extern "C" EMSCRIPTEN_KEEPALIVE std::int32_t chip_run_pass(std::uint32_t bits) {
    sim::Buttons b;
    b.a = (bits & 1u) != 0;
    b.b = (bits & 2u) != 0;
    b.reset = (bits & 4u) != 0;
    b.flash = (bits & 8u) != 0;
    return session.runPass(b) ? 1 : 0;
}

extern "C" EMSCRIPTEN_KEEPALIVE const std::uint16_t* chip_panel() {
    const model::LcdController* lcd = session.lcd();
    return lcd != nullptr ? lcd->panel().data() : nullptr;
}
extern "C" EMSCRIPTEN_KEEPALIVE double chip_passes() { return static_cast<double>(session.passes()); }
extern "C" EMSCRIPTEN_KEEPALIVE double chip_starts() { return static_cast<double>(session.starts()); }
extern "C" EMSCRIPTEN_KEEPALIVE double chip_time_ms() { return static_cast<double>(session.timeMs()); }
extern "C" EMSCRIPTEN_KEEPALIVE double chip_cycles() { return static_cast<double>(session.cycles()); }
extern "C" EMSCRIPTEN_KEEPALIVE double chip_last_pass_cycles() { return static_cast<double>(session.lastPassCycles()); }
extern "C" EMSCRIPTEN_KEEPALIVE std::int32_t chip_halted() { return session.halted() ? 1 : 0; }
extern "C" EMSCRIPTEN_KEEPALIVE const char* chip_stop_message() {
    text = session.stopMessage();
    return text.c_str();
}
extern "C" EMSCRIPTEN_KEEPALIVE const char* chip_image_name() { return session.imageName().c_str(); }
// The device's frame period in ns (device_frame.hpp): the page's pace.
extern "C" EMSCRIPTEN_KEEPALIVE std::uint32_t chip_frame_period_ns() { return device::framePeriodNs; }
extern "C" EMSCRIPTEN_KEEPALIVE std::uint32_t chip_core_hz() { return device::coreHz; }

// The serial output (its last 64 KiB): chip_serial() then chip_bytes_data().
extern "C" EMSCRIPTEN_KEEPALIVE std::uint32_t chip_serial() {
    const std::string s = session.serial();
    bytesOut.assign(s.begin(), s.end());
    return static_cast<std::uint32_t>(bytesOut.size());
}
// A snapshot: its size, then chip_bytes_data().
extern "C" EMSCRIPTEN_KEEPALIVE std::uint32_t chip_save_snapshot() {
    bytesOut = session.saveSnapshot();
    return static_cast<std::uint32_t>(bytesOut.size());
}
extern "C" EMSCRIPTEN_KEEPALIVE const std::uint8_t* chip_bytes_data() { return bytesOut.data(); }

extern "C" EMSCRIPTEN_KEEPALIVE std::int32_t chip_set_profiling(std::int32_t on) { return session.setProfiling(on != 0) ? 1 : 0; }
// The top functions over the last `passes` passes, a line each:
// cycles TAB share TAB name.
extern "C" EMSCRIPTEN_KEEPALIVE const char* chip_profile(std::uint32_t passes, std::uint32_t count) {
    text.clear();
    char line[64];
    for (const emu::web::PassProfile::Row& r : session.profile(passes, count)) {
        std::snprintf(line, sizeof line, "%llu\t%.6f\t", static_cast<unsigned long long>(r.cycles), r.share);
        text += line;
        for (const char c : r.name) text += c == '\n' ? ' ' : c;  // a line per row, whatever the symbol
        text += '\n';
    }
    return text.c_str();
}

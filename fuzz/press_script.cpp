// The --press parser: any text is parsed or refused with a message, and a
// parsed script holds only known buttons over ranges from 1.
#include <cstdlib>
#include <string>

#include "sim/press_script.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string error;
    const auto script = sim::PressScript::parse(text, error);
    if (!script) {
        if (error.empty()) std::abort();
        return 0;
    }
    for (const sim::PressScript::Hold& h : script->holds()) {
        if (h.first == 0 || h.last < h.first) std::abort();
        // The buttons of the hold are held at both of its ends.
        const sim::Buttons first = script->at(h.first), last = script->at(h.last);
        const auto held = [&h](const sim::Buttons& b) {
            return h.button == "A" ? b.a : h.button == "B" ? b.b : h.button == "Reset" ? b.reset : b.flash;
        };
        if (!held(first) || !held(last)) std::abort();
    }
    return 0;
}

// The program's static variables on the desktop: the writable load segments
// of the executable itself (.data, .bss and their neighbours), found once from
// the program headers the dynamic loader keeps.
#include <link.h>

#include <cstddef>

#include "platform/board.hpp"

namespace {

constexpr std::size_t maxSegments = 4;

struct Segments {
    board::Region regions[maxSegments];
    std::size_t count = 0;
};

int collectWritable(dl_phdr_info* info, std::size_t, void* data) {
    auto& found = *static_cast<Segments*>(data);
    // The first object listed is the executable; the libraries after it hold
    // no static references of the program.
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD || (ph.p_flags & PF_W) == 0 || found.count == maxSegments) continue;
        auto* base = reinterpret_cast<std::uint8_t*>(info->dlpi_addr + ph.p_vaddr);
        found.regions[found.count++] = {base, static_cast<std::size_t>(ph.p_memsz)};
    }
    return 1;  // stop after the executable
}

const Segments& segments() {
    static const Segments found = [] {
        Segments s;
        dl_iterate_phdr(collectWritable, &s);
        return s;
    }();
    return found;
}

}  // namespace

namespace board {

std::size_t staticRegions(Region* out, std::size_t max) {
    const Segments& s = segments();
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.count && n < max; ++i) out[n++] = s.regions[i];
    return n;
}

}  // namespace board

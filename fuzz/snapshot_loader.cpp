// Snapshot loading fed any file: the file's checksum is fixed up first, so
// that changed bytes reach the sections and the models' checks. A snapshot
// that is refused (with a message) leaves the machine as it was; one that is
// accepted runs on without a crash, and what the machine saves then loads.
//
// The machine runs the LCD bus program of the loader's seeds
// (SNAPSHOT_IMAGE). The seed in corpus/snapshot_loader was written by this
// target: SNAPSHOT_SEED=FILE makes it save the machine after 20000 cycles
// of that program to FILE and exit.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "emu/image/firmware_image.hpp"
#include "emu/machine/machine.hpp"
#include "files/output_file.hpp"
#include "emu/debug/snapshot_format.hpp"
#include "emu/machine/crc32.hpp"

namespace {

emu::MachineOptions quietOptions() {
    emu::MachineOptions options;
    options.serialOut = [](char) {};
    options.logOut = [](const std::string&) {};
    options.traceOut = nullptr;
    return options;
}

const emu::FirmwareImage& image() {
    static const emu::FirmwareImage loaded = [] {
        emu::LoadResult r = emu::loadFirmware(SNAPSHOT_IMAGE, {false});
        if (!r.image) std::abort();
        return std::move(*r.image);
    }();
    return loaded;
}

std::vector<std::uint8_t> snapshotOf(const emu::Machine& m) {
    emu::Machine::StateSections sections;
    m.saveState(sections);
    return emu::debug::encodeSnapshot(sections);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* seed = std::getenv("SNAPSHOT_SEED");
    if (seed == nullptr) return 0;
    emu::Machine m(image(), quietOptions());
    m.run(20'000);
    const std::vector<std::uint8_t> bytes = snapshotOf(m);
    std::string error;
    if (!files::writeWhole(seed, std::string(bytes.begin(), bytes.end()), error)) std::abort();
    std::exit(0);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> bytes(data, data + size);
    if (bytes.size() >= 16) {
        bytes.resize(bytes.size() - 4);
        const std::uint32_t crc = emu::crc32(bytes);
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(crc >> (8 * i)));
    }
    // One machine for every input, put back in the same state after each.
    static emu::Machine* const machine = [] {
        auto* m = new emu::Machine(image(), quietOptions());
        m->run(1'000);
        return m;
    }();
    static const std::vector<std::uint8_t> before = snapshotOf(*machine);
    static const emu::Machine::StateSections beforeSections = [] {
        emu::Machine::StateSections s;
        std::string error;
        if (!emu::debug::decodeSnapshot(before, s, error)) std::abort();
        return s;
    }();

    emu::Machine::StateSections sections;
    std::string error;
    if (!emu::debug::decodeSnapshot(bytes, sections, error)) return 0;
    if (!machine->loadState(sections, error)) {
        if (error.empty() || snapshotOf(*machine) != before) std::abort();  // refused: unchanged
        return 0;
    }
    // Accepted: it runs on, and what it saves then loads again.
    machine->run(machine->cycles() + 5'000);
    emu::Machine::StateSections again;
    machine->saveState(again);
    if (!machine->loadState(again, error)) {
        std::fprintf(stderr, "a snapshot saved after an accepted one is refused: %s\n", error.c_str());
        std::abort();
    }
    if (!machine->loadState(beforeSections, error) || snapshotOf(*machine) != before) std::abort();
    return 0;
}

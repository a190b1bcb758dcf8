#include "snapshot_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "files/output_file.hpp"
#include "snapshot_format.hpp"

namespace emu::debug {

bool saveSnapshot(const Machine& machine, const std::string& path, std::string& error) {
    Machine::StateSections sections;
    machine.saveState(sections);
    const std::vector<std::uint8_t> bytes = encodeSnapshot(sections);
    return files::writeWhole(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), error);
}

namespace {

// The largest snapshot this machine can write: what it writes now, with
// room for every part that varies at its bound (the serial output's tail,
// the HardFault records, the LCD's anomaly records and the rest).
std::size_t snapshotLimit(const Machine& machine) {
    Machine::StateSections sections;
    machine.saveState(sections);
    constexpr std::size_t variable = 2 * Machine::serialTail + Machine::keptHardFaults * (4 + Machine::maxFaultReason + 12);
    return encodeSnapshot(sections).size() + variable + 64 * 1024;
}

// The whole of a regular file of at most limit bytes; false with a message.
bool readSnapshotFile(const std::string& path, std::size_t limit, std::vector<std::uint8_t>& bytes, std::string& error) {
    // Non-blocking, so that a FIFO with no writer cannot hold the open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot read '" + path + "' (" + std::strerror(errno) + ")";
        return false;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const bool directory = S_ISDIR(st.st_mode);
        ::close(fd);
        error = "'" + path + "': " + (directory ? "is a directory" : "is not a regular file") + ", not a snapshot";
        return false;
    }
    const auto tooLarge = [&] {
        ::close(fd);
        error = "'" + path + "': larger than a snapshot of this machine can be (" + std::to_string(limit) + " bytes)";
        return false;
    };
    if (static_cast<std::uint64_t>(st.st_size) > limit) return tooLarge();
    bytes.clear();
    std::uint8_t chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = "cannot read '" + path + "' (" + std::strerror(errno) + ")";
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        bytes.insert(bytes.end(), chunk, chunk + n);
        if (bytes.size() > limit) return tooLarge();  // it grew while being read
    }
    ::close(fd);
    return true;
}

}  // namespace

bool loadSnapshot(Machine& machine, const std::string& path, std::string& error) {
    std::vector<std::uint8_t> bytes;
    if (!readSnapshotFile(path, snapshotLimit(machine), bytes, error)) return false;
    Sections sections;
    std::string why;
    if (!decodeSnapshot(bytes, sections, why) || !machine.loadState(sections, why)) {
        error = "'" + path + "': " + why;
        return false;
    }
    return true;
}

}  // namespace emu::debug

#include "snapshot_file.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "snapshot_format.hpp"

namespace emu::debug {

bool saveSnapshot(const Machine& machine, const std::string& path, std::string& error) {
    Machine::StateSections sections;
    machine.saveState(sections);
    const std::vector<std::uint8_t> bytes = encodeSnapshot(sections);
    const std::string temp = path + ".part";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out) {
            std::error_code ec;
            std::filesystem::remove(temp, ec);
            error = "cannot write '" + path + "'";
            return false;
        }
    }
    std::error_code ec;
    std::filesystem::rename(temp, path, ec);
    if (ec) {
        std::filesystem::remove(temp, ec);
        error = "cannot write '" + path + "'";
        return false;
    }
    return true;
}

bool loadSnapshot(Machine& machine, const std::string& path, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read '" + path + "'";
        return false;
    }
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Sections sections;
    std::string why;
    if (!decodeSnapshot(bytes, sections, why) || !machine.loadState(sections, why)) {
        error = "'" + path + "': " + why;
        return false;
    }
    return true;
}

}  // namespace emu::debug

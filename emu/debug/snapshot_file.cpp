#include "snapshot_file.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>

#include "output_file.hpp"
#include "snapshot_format.hpp"

namespace emu::debug {

bool saveSnapshot(const Machine& machine, const std::string& path, std::string& error) {
    Machine::StateSections sections;
    machine.saveState(sections);
    const std::vector<std::uint8_t> bytes = encodeSnapshot(sections);
    return files::writeWhole(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), error);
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

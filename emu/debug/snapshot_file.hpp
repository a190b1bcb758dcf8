#pragma once
// Snapshot files of the machine: written as every output file is (see
// output_file.hpp), so a failed save leaves no half file and a device or a
// pipe is written in place; read back with every problem named along with
// the file.
#include <string>

#include "emu/machine/machine.hpp"

namespace emu::debug {

bool saveSnapshot(const Machine& machine, const std::string& path, std::string& error);
bool loadSnapshot(Machine& machine, const std::string& path, std::string& error);

}  // namespace emu::debug

#pragma once
// Snapshot files of the machine: written whole under a temporary name and
// renamed, so a failed save leaves no half file; read back with every
// problem named along with the file.
#include <string>

#include "machine.hpp"

namespace emu::debug {

bool saveSnapshot(const Machine& machine, const std::string& path, std::string& error);
bool loadSnapshot(Machine& machine, const std::string& path, std::string& error);

}  // namespace emu::debug

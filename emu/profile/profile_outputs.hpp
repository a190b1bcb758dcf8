#pragma once
// The profile's files in one directory (profile_files.hpp), each written
// through files::OutputFile.
#include <string>
#include <vector>

#include "emu/machine/machine.hpp"
#include "profile_files.hpp"

namespace emu {

// Writes the machine's profile into dir (which exists). False with a message
// naming the file on the first failure; the files written before it stay.
bool writeProfileOutputs(Machine& machine, const std::string& dir, std::string& error);

}  // namespace emu

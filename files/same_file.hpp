#pragma once
// Refusing a command line that names one file twice where that loses data:
// an output that is also an input, or two outputs that are one file. Each
// program lists the files it reads and writes; nothing is opened.
#include <string>
#include <vector>

namespace files {

struct NamedFile {
    std::string what;  // how the message names it: "--serial", "the firmware image"
    std::string path;
    bool output = false;
};

// False, with a message naming both, when an output is the same file as an
// input or as another output. Files that exist are compared by device and
// inode (through symbolic links, so a link and its target are one file);
// names that do not exist yet by their directory's resolved path and the
// name (a dangling link by the name it points to). Character devices (the
// null device, a terminal) may be named more than once: each write goes
// through as it comes and there is no content to lose.
bool checkDistinct(const std::vector<NamedFile>& files, std::string& error);

}  // namespace files

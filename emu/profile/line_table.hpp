#pragma once
// Source lines of code addresses, from the DWARF line tables of an ELF file
// (read with libdw, in this process).
#include <cstdint>
#include <string>
#include <vector>

namespace emu {

class LineTable {
public:
    // Reads path's line tables. An image without them (a raw binary, an ELF
    // built without -g) gives an empty table and a note in why().
    explicit LineTable(const std::string& path);

    struct Line {
        std::string file;
        int line = 0;
    };
    // The line the code at address came from; file empty when none is known.
    Line at(std::uint32_t address) const;
    bool empty() const { return rows_.empty(); }
    const std::string& why() const { return why_; }

private:
    struct Row {
        std::uint32_t address;
        bool endSequence;
        std::uint32_t file;  // in files_
        int line;
    };
    std::vector<Row> rows_;
    std::vector<std::string> files_;
    std::string why_;
};

}  // namespace emu

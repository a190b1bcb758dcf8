#pragma once
// Writing an output file so that a failed or interrupted write loses
// nothing. A regular file (or a new name) is written under a temporary name
// in the same directory and renamed over the target when complete; anything
// else at the path (a symbolic link, a named pipe, a device) is written
// directly and never replaced. Temporary files of unfinished outputs are
// removed when the program is ended by SIGINT or SIGTERM.
#include <cstdio>
#include <string>
#include <string_view>

namespace files {

// Checks, without writing anything, that path could be written now: it is
// not a directory, and a new or regular file can be made in its directory.
// On a problem returns false with a message naming the path.
bool checkOutput(const std::string& path, std::string& error);

class OutputFile {
public:
    OutputFile() = default;
    // An output that was not committed is dropped.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Starts writing path. On failure returns false with a message naming it.
    bool open(const std::string& path, std::string& error);
    // Where to write; null when not open.
    std::FILE* stream() const { return file_; }
    bool isOpen() const { return file_ != nullptr; }
    const std::string& path() const { return path_; }
    // Closes the output and puts it in place; false with a message when any
    // write failed (the target is then left as it was, where it is a file).
    bool commit(std::string& error);
    // Drops the output: the temporary file is removed.
    void discard();

private:
    std::string path_, temp_;
    std::FILE* file_ = nullptr;
    int slot_ = -1;  // registration of temp_ for removal on a signal
};

// Writes bytes as the whole content of path, the same way.
bool writeWhole(const std::string& path, std::string_view bytes, std::string& error);

}  // namespace files

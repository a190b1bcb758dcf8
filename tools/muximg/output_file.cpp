/*
 * Writes to a temporary file beside the target, so the rename stays within one directory, and
 * removes it when a write, close or rename fails.
 */
#include "output_file.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace muximg {

bool writeFileWhole(const std::string& path, std::string_view bytes, std::string& error) {
    const std::string temp = path + ".part";
    std::FILE* f = std::fopen(temp.c_str(), "wb");
    if (f == nullptr) {
        error = path + ": cannot write (" + std::strerror(errno) + ")";
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose flushes buffered bytes, so a full disk may show only here; it must run even after a
    // short write.
    const bool closed = std::fclose(f) == 0;
    if (!written || !closed) {
        std::remove(temp.c_str());
        error = path + ": write failed";
        return false;
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        // The message is built before remove, which could change errno.
        error = path + ": cannot write (" + std::strerror(errno) + ")";
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

}  // namespace muximg

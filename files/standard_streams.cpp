/*
 * Flushes both the C stream and its C++ counterpart, and reports failure if either one is in
 * error.
 */
#include "standard_streams.hpp"

#include <cerrno>
#include <cstring>
#include <iostream>

namespace files {

bool streamWritten(std::FILE* stream, std::string& error) {
    const char* name = stream == stdout ? "standard output" : stream == stderr ? "standard error" : "output stream";
    // Cleared so that an old errno is not reported; when only an error flag shows the failure, the
    // message carries no reason.
    errno = 0;
    const bool flushed = std::fflush(stream) == 0;
    const int e = errno;
    // What went through the C++ streams (help texts) goes to the same descriptors.
    std::ostream& cxx = stream == stdout ? std::cout : std::cerr;
    cxx.flush();
    if (flushed && std::ferror(stream) == 0 && cxx.good()) return true;
    error = std::string(name) + ": write failed" + (e != 0 ? std::string(" (") + std::strerror(e) + ")" : "");
    return false;
}

bool standardStreamsWritten(const char* program) {
    std::string error;
    // Stops at the first failure, so error describes that stream.
    if (streamWritten(stdout, error) && streamWritten(stderr, error)) return true;
    std::fprintf(stderr, "%s: %s\n", program, error.c_str());
    return false;
}

}  // namespace files

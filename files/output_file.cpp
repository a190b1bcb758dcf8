/*
 * Writes an output beside its target and renames it into place at commit, or writes straight
 * through when the target exists and is not a regular file. open picks the route, and a non-empty
 * temp_ records the renaming one for commit and discard. Each temporary name is also held in a
 * process-wide slot table, from which the signal handler unlinks it. Failure paths save errno
 * before cleaning up, since cleanup calls can overwrite it.
 */
#include "output_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <mutex>

namespace files {
namespace {

// Temporary files being written, for the signal handler to remove. Plain
// pointers in atomics: the handler may only read them and call unlink().
constexpr int slotCount = 64;
// A slot is free when null. Whoever exchanges the pointer out owns it, so the handler and
// unregisterTemp cannot both act on one name.
std::atomic<char*> slots[slotCount];

struct sigaction previousInt, previousTerm;

void onSignal(int signal, siginfo_t* info, void* context) {
    // The earlier action is consulted first: a real handler gets the signal and the slots stay
    // untouched. Only a default or ignored disposition reaches the removal loop.
    const struct sigaction& previous = signal == SIGINT ? previousInt : previousTerm;
    // A program that handles the signal itself ends its run and drops or
    // finishes its outputs; leave the files to it.
    if ((previous.sa_flags & SA_SIGINFO) != 0 && previous.sa_sigaction != nullptr) {
        previous.sa_sigaction(signal, info, context);
        return;
    }
    if ((previous.sa_flags & SA_SIGINFO) == 0 && previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
        previous.sa_handler(signal);
        return;
    }
    for (std::atomic<char*>& slot : slots) {
        if (char* name = slot.exchange(nullptr)) unlink(name);
    }
    // The signal is blocked while its handler runs, so the raised one stays pending and ends the
    // process by the default action once this returns. The parent then sees a death by signal.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void installHandlers() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action {};
        action.sa_sigaction = onSignal;
        action.sa_flags = SA_SIGINFO | SA_RESTART;
        sigemptyset(&action.sa_mask);
        for (int signal : {SIGINT, SIGTERM}) {
            struct sigaction& previous = signal == SIGINT ? previousInt : previousTerm;
            // The old action is stored before onSignal is installed, because the handler reads it
            // as soon as a signal arrives.
            sigaction(signal, nullptr, &previous);
            // A signal the process was started to ignore stays ignored.
            if ((previous.sa_flags & SA_SIGINFO) == 0 && previous.sa_handler == SIG_IGN) continue;
            sigaction(signal, &action, nullptr);
        }
    });
}

int registerTemp(const std::string& name) {
    installHandlers();
    // The handler cannot safely read a std::string, so it gets a plain copy, complete before the
    // exchange publishes it.
    char* copy = new char[name.size() + 1];
    std::memcpy(copy, name.c_str(), name.size() + 1);
    for (int i = 0; i < slotCount; ++i) {
        char* expected = nullptr;
        if (slots[i].compare_exchange_strong(expected, copy)) return i;
    }
    delete[] copy;  // more outputs at once than slots: this one is not removed on a signal
    return -1;
}

// Resetting slot to -1 makes a second call do nothing. If the handler has already taken the name,
// the exchange yields null and delete[] does nothing.
void unregisterTemp(int& slot) {
    if (slot < 0) return;
    delete[] slots[slot].exchange(nullptr);
    slot = -1;
}

std::string directoryOf(const std::string& path) {
    const std::string dir = std::filesystem::path(path).parent_path().string();
    return dir.empty() ? "." : dir;
}

std::string reason(int error) { return std::strerror(error); }

// The temporary name for path, hidden, next to it: ".NAME.PID-N.part".
std::string tempName(const std::string& path, unsigned attempt) {
    // The counter separates outputs of one process and the process id separates processes: the
    // first name for out.bin in process 123 is .out.bin.123-0.part.
    static std::atomic<unsigned> counter{0};
    const std::filesystem::path p(path);
    std::string base = p.filename().string();
    if (base.size() > 200) base.resize(200);  // room for the suffix within a name part's 255 bytes
    const std::string name =
        "." + base + "." + std::to_string(getpid()) + "-" + std::to_string(counter++ + attempt) + ".part";
    return (p.parent_path() / name).string();
}

}  // namespace

namespace {

// Why path cannot be written now; empty if it can.
std::string whyNotWritable(const std::string& path) {
    if (path.empty()) return "an empty file name";
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0) {
        if (S_ISLNK(st.st_mode)) {
            struct stat target {};
            if (stat(path.c_str(), &target) != 0) return {};  // a link to a file yet to be made
            if (S_ISDIR(target.st_mode)) return "it is a directory";
        }
        if (S_ISDIR(st.st_mode)) return "it is a directory";
        // A link to an existing file, a pipe or a device is opened itself, so its own permission
        // counts. A regular file goes on to the directory check, since it is replaced by a rename:
        // a read-only file in a writable directory passes.
        if (!S_ISREG(st.st_mode)) return access(path.c_str(), W_OK) == 0 ? "" : reason(errno);
    } else if (errno != ENOENT) {
        return reason(errno);
    }
    // A new or regular file is made in its directory.
    const std::string dir = directoryOf(path);
    struct stat dirStat {};
    if (stat(dir.c_str(), &dirStat) != 0) return "no directory '" + dir + "': " + reason(errno);
    if (!S_ISDIR(dirStat.st_mode)) return "'" + dir + "' is not a directory";
    if (access(dir.c_str(), W_OK | X_OK) != 0) return "directory '" + dir + "': " + reason(errno);
    return {};
}

}  // namespace

bool checkOutput(const std::string& path, std::string& error) {
    const std::string why = whyNotWritable(path);
    if (why.empty()) return true;
    error = path + ": cannot write (" + why + ")";
    return false;
}

OutputFile::~OutputFile() { discard(); }

bool OutputFile::open(const std::string& path, std::string& error) {
    discard();
    path_ = path;
    if (path.empty()) {
        error = "an empty file name";
        return false;
    }
    struct stat st {};
    // lstat does not follow links, so a symbolic link is not taken for a regular file and goes to
    // the in-place branch.
    const bool exists = lstat(path.c_str(), &st) == 0;
    if (!exists && errno != ENOENT) {
        error = path + ": cannot write (" + reason(errno) + ")";
        return false;
    }
    if (exists && S_ISDIR(st.st_mode)) {
        error = path + ": cannot write (it is a directory)";
        return false;
    }
    int fd = -1;
    if (!exists || S_ISREG(st.st_mode)) {
        for (unsigned attempt = 0; attempt < 100 && fd < 0; ++attempt) {
            temp_ = tempName(path, attempt);
            // Registered before the file is created, so a signal just after creation still finds
            // the name.
            slot_ = registerTemp(temp_);
            // O_EXCL refuses a name already in use. Only that error, EEXIST, leads to another try,
            // up to 100 in all.
            fd = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd < 0) {
                const int e = errno;
                unregisterTemp(slot_);
                errno = e;
                if (e != EEXIST) break;
            }
        }
        if (fd < 0) {
            error = path + ": cannot write (" + reason(errno) + ")";
            temp_.clear();
            return false;
        }
        // The rename brings in a new file, so the old permission bits are copied to it; a 0755
        // target would otherwise lose its execute bits.
        if (exists) fchmod(fd, st.st_mode & 07777);
    } else {
        // A link, a pipe or a device: written in place, never replaced.
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0) {
            error = path + ": cannot write (" + reason(errno) + ")";
            return false;
        }
    }
    file_ = fdopen(fd, "wb");
    if (file_ == nullptr) {
        const int e = errno;
        ::close(fd);
        discard();
        error = path + ": cannot write (" + reason(e) + ")";
        return false;
    }
    return true;
}

bool OutputFile::commit(std::string& error) {
    if (file_ == nullptr) {
        error = path_ + ": not open for writing";
        return false;
    }
    bool ok = std::fflush(file_) == 0 && std::ferror(file_) == 0;
    int e = errno;
    // Closing can report a write error too, but an earlier failure keeps its own errno.
    if (std::fclose(file_) != 0 && ok) {
        ok = false;
        e = errno;
    }
    // fclose releases the stream even when it fails, so the pointer is cleared before discard
    // could close it again.
    file_ = nullptr;
    if (!ok) {
        discard();
        error = path_ + ": write failed (" + reason(e) + ")";
        return false;
    }
    if (!temp_.empty()) {
        if (std::rename(temp_.c_str(), path_.c_str()) != 0) {
            e = errno;
            discard();
            error = path_ + ": cannot write (" + reason(e) + ")";
            return false;
        }
        // The temporary name is gone after the rename; forgetting it here leaves the destructor
        // nothing to remove.
        unregisterTemp(slot_);
        temp_.clear();
    }
    return true;
}

void OutputFile::discard() {
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
    if (!temp_.empty()) {
        unlink(temp_.c_str());
        temp_.clear();
    }
    unregisterTemp(slot_);
}

bool writeWhole(const std::string& path, std::string_view bytes, std::string& error) {
    OutputFile out;
    if (!out.open(path, error)) return false;
    // Empty bytes write 0 of 0, which counts as success and commits an empty file.
    if (std::fwrite(bytes.data(), 1, bytes.size(), out.stream()) != bytes.size()) {
        const int e = errno;
        out.discard();
        error = path + ": write failed (" + reason(e) + ")";
        return false;
    }
    return out.commit(error);
}

}  // namespace files

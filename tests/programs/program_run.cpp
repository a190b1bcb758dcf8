/*
 * Runs a program as a child process and returns its exit status with the text it wrote to its two
 * output streams. Argument and environment lists are built before the fork; the child only sets up
 * descriptors and limits and then executes. The parent drains both pipes together, so that neither
 * can fill up and block the child, and reaps it last.
 */
#include "program_run.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string_view>

namespace programs::test {
namespace {

// Only a hung program gets this far.
constexpr auto deadline = std::chrono::seconds(120);

void redirect(int fd, const std::string& path, int pipeEnd) {
    if (path.empty()) {
        // dup2 leaves the copy without close-on-exec, so it survives execve while the pipe's
        // original ends close.
        dup2(pipeEnd, fd);
        return;
    }
    const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (file < 0) _exit(126);
    dup2(file, fd);
    close(file);
}

}  // namespace

ProgramRun runProgram(const std::string& program, const std::vector<std::string>& arguments, const RunSetup& setup) {
    ProgramRun run;
    int outPipe[2], errPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) return run;
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // The environment without a display; made before fork(), as the child
    // of a process with threads may only make async-signal-safe calls.
    std::vector<char*> envp;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string_view entry(*e);
        // A match at position 0 means a prefix: "DISPLAY=:0" is dropped, "MY_DISPLAY=1" stays.
        if (entry.rfind("DISPLAY=", 0) != 0 && entry.rfind("WAYLAND_DISPLAY=", 0) != 0) envp.push_back(*e);
    }
    envp.push_back(nullptr);

    const pid_t child = fork();
    if (child == 0) {
        const int devNull = open("/dev/null", O_RDONLY);
        dup2(devNull, 0);
        redirect(1, setup.stdoutPath, outPipe[1]);
        redirect(2, setup.stderrPath, errPipe[1]);
        // Zero is a real limit; only a negative value means none.
        if (setup.fileSizeLimit >= 0) {
            // An ignored signal stays ignored across execve, so a write past the limit fails with
            // EFBIG instead of killing the program.
            signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{static_cast<rlim_t>(setup.fileSizeLimit), static_cast<rlim_t>(setup.fileSizeLimit)};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    // While the parent held a write end, read would never report the end of the stream.
    close(outPipe[1]);
    close(errPipe[1]);
    if (child < 0) {
        close(outPipe[0]);
        close(errPipe[0]);
        return run;
    }

    // Both pipes read as they fill, until both are closed.
    const auto end = std::chrono::steady_clock::now() + deadline;
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* into[2] = {&run.out, &run.err};
    int open = 2;
    bool killed = false;
    while (open > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            kill(child, SIGKILL);
            killed = true;
            break;
        }
        if (poll(fds, 2, static_cast<int>(left.count())) < 0) continue;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[4096];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                into[i]->append(buffer, static_cast<std::size_t>(n));
            } else {
                close(fds[i].fd);
                // poll skips negative descriptors, so the other pipe can go on alone.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (const pollfd& p : fds)
        if (p.fd >= 0) close(p.fd);
    int status = 0;
    waitpid(child, &status, 0);
    // A program ended by a signal or by the deadline gives -1.
    run.status = !killed && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

}  // namespace programs::test

// Every output option of every program, against the same kinds of target: a
// full device, the null device, a named pipe with a reader, a link planted
// at the name a temporary file once had, a file whose permissions are kept,
// and a write that fails part way. Each option writes the way files/
// output_file does: devices and pipes in place, files whole or not at all.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <thread>

#include "program_files.hpp"
#include "program_run.hpp"

namespace programs::test {
namespace {

namespace fs = std::filesystem;

struct OutputOption {
    const char* name;
    const std::string& program;
    // Where the bytes go, under the case's folder.
    std::string target;
    // The command line, given the case's folder, the firmware and muximg's pictures.
    std::function<std::vector<std::string>(const std::string& dir, const std::string& firmware, const std::string& a,
                                           const std::string& b)>
        arguments;
    bool needsFirmware = false;
};

using Args = std::vector<std::string>;

const std::vector<OutputOption>& outputOptions() {
    static const std::vector<OutputOption> options = {
        {"crossfade --dump", crossfade, "dump/frame-000001.png",
         [](auto& d, auto&, auto&, auto&) { return Args{"--headless", "--frames", "1", "--dump", d + "/dump"}; }},
        {"crossfade --record", crossfade, "out.gif",
         [](auto& d, auto&, auto&, auto&) { return Args{"--headless", "--frames", "2", "--record", d + "/out.gif"}; }},
        {"crossfade-emu --serial", emulator, "serial.txt",
         [](auto& d, auto& f, auto&, auto&) { return Args{"--headless", "--frames", "1", "--serial", d + "/serial.txt", f}; },
         true},
        {"crossfade-emu --save-state", emulator, "state.snap",
         [](auto& d, auto& f, auto&, auto&) {
             return Args{"--headless", "--frames", "1", "--save-state", d + "/state.snap", "--save-pass", "1", f};
         },
         true},
        {"crossfade-emu --dump", emulator, "dump/frame-000001.png",
         [](auto& d, auto& f, auto&, auto&) { return Args{"--headless", "--frames", "1", "--dump", d + "/dump", f}; }, true},
        {"crossfade-emu --record", emulator, "out.gif",
         [](auto& d, auto& f, auto&, auto&) { return Args{"--headless", "--frames", "1", "--record", d + "/out.gif", f}; },
         true},
        {"muximg -o", muximg, "image.bin", [](auto& d, auto&, auto& a, auto& b) { return Args{a, b, "-o", d + "/image.bin"}; }},
        {"muximg --cpp", muximg, "image.cpp",
         [](auto& d, auto&, auto& a, auto& b) { return Args{a, b, "--cpp", d + "/image.cpp"}; }},
        {"muximg --preview-a", muximg, "a.png",
         [](auto& d, auto&, auto& a, auto& b) { return Args{a, b, "--preview-a", d + "/a.png"}; }},
        {"muximg --preview-b", muximg, "b.png",
         [](auto& d, auto&, auto& a, auto& b) { return Args{a, b, "--preview-b", d + "/b.png"}; }},
    };
    return options;
}

// What is at a path: its type, and the device or link target it stands for.
struct Node {
    fs::file_type type = fs::file_type::not_found;
    dev_t device = 0;
    std::string link;
    friend bool operator==(const Node&, const Node&) = default;
};

std::ostream& operator<<(std::ostream& out, const Node& n) {
    return out << "type " << static_cast<int>(n.type) << ", device " << n.device << ", link '" << n.link << "'";
}

Node nodeAt(const std::string& path) {
    Node n;
    n.type = fs::symlink_status(path).type();
    struct stat st {};
    if (n.type == fs::file_type::character && lstat(path.c_str(), &st) == 0) n.device = st.st_rdev;
    if (n.type == fs::file_type::symlink) n.link = fs::read_symlink(path).string();
    return n;
}

// Puts at path a node of the device (/dev/null, /dev/full) where this process
// may make one on a file system that lets it be opened, otherwise a link to it.
void plantDevice(const std::string& path, const char* device) {
    struct stat st {};
    ASSERT_EQ(stat(device, &st), 0) << device;
    if (mknod(path.c_str(), S_IFCHR | 0666, st.st_rdev) == 0) {
        const int fd = open(path.c_str(), O_WRONLY);
        if (fd >= 0) {
            close(fd);
            return;
        }
        unlink(path.c_str());
    }
    fs::create_symlink(device, path);
}

// Reads a named pipe to its end on a thread of its own. The pipe is opened
// before the program runs, so that the program's open does not wait, and the
// reader can be stopped whatever the program did with the path.
class PipeReader {
public:
    explicit PipeReader(const std::string& path) {
        fd_ = open(path.c_str(), O_RDONLY | O_NONBLOCK);
        if (fd_ < 0 || pipe(stop_) != 0) {
            ADD_FAILURE() << path << ": cannot open the pipe";
            return;
        }
        thread_ = std::thread([this] {
            pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
            for (;;) {
                if (poll(fds, 2, -1) < 0) continue;
                // Told to stop: what the program wrote is in the pipe by now.
                const bool stopping = fds[1].revents != 0;
                if (fds[0].revents != 0 || stopping) {
                    char buffer[4096];
                    ssize_t n;
                    while ((n = read(fd_, buffer, sizeof buffer)) > 0) bytes_.append(buffer, static_cast<std::size_t>(n));
                    if (n == 0 && !stopping) return;  // the writer has closed it
                }
                if (stopping) return;
            }
        });
    }
    ~PipeReader() {
        if (thread_.joinable()) finish();
        for (int fd : {fd_, stop_[0], stop_[1]})
            if (fd >= 0) close(fd);
    }
    // After the program has ended: the bytes it wrote.
    std::string finish() {
        if (!thread_.joinable()) return bytes_;
        const char stop = 0;
        (void)!write(stop_[1], &stop, 1);
        thread_.join();
        return bytes_;
    }

private:
    int fd_ = -1;
    int stop_[2] = {-1, -1};
    std::string bytes_;
    std::thread thread_;
};

class OutputTargets : public ProgramFiles {
protected:
    // Runs each output option with its target made by plant (given the
    // target's path) in a fresh folder, then checks it with check.
    void forEachOption(const std::function<void(const std::string& target)>& plant,
                       const std::function<void(const OutputOption&, const std::string& dir, const std::string& target,
                                                const ProgramRun&)>& check,
                       const RunSetup& setup = {}) {
        for (const OutputOption& o : outputOptions()) {
            SCOPED_TRACE(o.name);
            if (o.needsFirmware && serialFirmware().empty()) {
                if (testutil::inCi()) ADD_FAILURE() << "no firmware test programs (the cross compiler is missing)";
                continue;
            }
            const std::string dir = freshDir("case");
            const std::string target = dir + "/" + o.target;
            fs::create_directories(fs::path(target).parent_path());
            plant(target);
            const ProgramRun r = runProgram(o.program, o.arguments(dir, serialFirmware(), pictureA, pictureB), setup);
            check(o, dir, target, r);
        }
    }
};

TEST_F(OutputTargets, AFullDeviceFailsTheRunWithAMessageNamingTheFile) {
    Node planted;
    forEachOption(
        [&](const std::string& target) {
            plantDevice(target, "/dev/full");
            planted = nodeAt(target);
        },
        [&](const OutputOption&, const std::string&, const std::string& target, const ProgramRun& r) {
            EXPECT_EQ(r.status, 1) << r.err;
            EXPECT_TRUE(has(r.err, target)) << r.err;
            EXPECT_FALSE(has(r.err, "wrote")) << "no success message\n" << r.err;
            EXPECT_FALSE(has(r.err, "halted")) << "the write failed, not the console\n" << r.err;
            EXPECT_EQ(nodeAt(target), planted) << "the device is still there";
        });
}

TEST_F(OutputTargets, TheNullDeviceIsWrittenInPlaceAndStaysADevice) {
    Node planted;
    forEachOption(
        [&](const std::string& target) {
            plantDevice(target, "/dev/null");
            planted = nodeAt(target);
        },
        [&](const OutputOption&, const std::string& dir, const std::string& target, const ProgramRun& r) {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(nodeAt(target), planted);
            for (const std::string& name : namesIn(dir)) EXPECT_EQ(name.find(".part"), std::string::npos) << name;
        });
}

TEST_F(OutputTargets, APipeWithAReaderGetsTheWholeOutputAndStaysAPipe) {
    std::unique_ptr<PipeReader> reader;
    forEachOption(
        [&](const std::string& target) {
            ASSERT_EQ(mkfifo(target.c_str(), 0600), 0);
            reader = std::make_unique<PipeReader>(target);
        },
        [&](const OutputOption& o, const std::string& dir, const std::string& target, const ProgramRun& r) {
            const std::string received = reader->finish();
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(fs::symlink_status(target).type(), fs::file_type::fifo);
            // The same bytes as a run into a new file.
            fs::remove(target);
            const ProgramRun plain = runProgram(o.program, o.arguments(dir, serialFirmware(), pictureA, pictureB));
            ASSERT_EQ(plain.status, 0) << plain.err;
            EXPECT_FALSE(received.empty());
            EXPECT_TRUE(received == readFile(target)) << received.size() << " bytes through the pipe";
        });
}

TEST_F(OutputTargets, ALinkAtTheOldTemporaryNameIsNotFollowed) {
    forEachOption(
        [&](const std::string& target) {
            writeFile(root / "victim.txt", "the user's file");
            fs::create_symlink(root / "victim.txt", target + ".part");
        },
        [&](const OutputOption&, const std::string& dir, const std::string& target, const ProgramRun& r) {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_TRUE(readFile(root / "victim.txt") == "the user's file") << "the link's target is not written";
            EXPECT_TRUE(fs::is_symlink(target + ".part"));
            EXPECT_EQ(fs::symlink_status(target).type(), fs::file_type::regular);
            EXPECT_GT(fs::file_size(target), 0u);
            const std::string name = fs::path(target).lexically_relative(dir).string();
            EXPECT_EQ(namesIn(dir).size(), name.find('/') == std::string::npos ? 2u : 3u) << "nothing else is left";
        });
}

TEST_F(OutputTargets, AReplacedFileKeepsItsPermissions) {
    constexpr auto mode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read;
    forEachOption(
        [&](const std::string& target) {
            writeFile(target, "old");
            fs::permissions(target, mode);
        },
        [&](const OutputOption&, const std::string&, const std::string& target, const ProgramRun& r) {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(fs::status(target).permissions(), mode);
            EXPECT_NE(readFile(target), "old");
            EXPECT_FALSE(readFile(target).empty());
        });
}

TEST_F(OutputTargets, AFailedWriteLeavesTheOldFileAndNoTemporaryOne) {
    std::set<std::string> before;
    RunSetup setup;
    setup.fileSizeLimit = 0;  // every write to a file fails (EFBIG)
    forEachOption(
        [&](const std::string& target) {
            writeFile(target, "the old contents");
            before = namesIn(fs::path(target).parent_path().string());
        },
        [&](const OutputOption&, const std::string&, const std::string& target, const ProgramRun& r) {
            EXPECT_EQ(r.status, 1) << r.err;
            EXPECT_TRUE(has(r.err, target)) << r.err;
            EXPECT_FALSE(has(r.err, "wrote")) << r.err;
            EXPECT_EQ(readFile(target), "the old contents");
            EXPECT_EQ(namesIn(fs::path(target).parent_path().string()), before);
        },
        setup);
}

}  // namespace
}  // namespace programs::test

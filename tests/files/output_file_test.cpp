// Output files: a regular file is replaced whole or not at all, anything else
// at the path is written in place and kept, nothing is left behind by a
// failure or a SIGINT/SIGTERM, and checking a path writes nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>

#include "files/output_file.hpp"

namespace {

namespace fs = std::filesystem;

// A directory of its own for each test, removed afterwards.
class OutputFileTest : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the trailing XXXXXX in the string's own buffer, so after the call
        // pattern holds the name of the directory that was really made. That is why the buffer
        // must be writable and dir is taken from it only afterwards.
        std::string pattern = fs::temp_directory_path().string() + "/output-file-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string at(const std::string& name) const { return (dir / name).string(); }
    // Lists the direct entries only, symbolic links under their own names even when they dangle. A
    // set lets tests compare the whole directory without depending on the order of iteration, so a
    // stray temporary file shows up as an extra name.
    std::set<std::string> names() const {
        std::set<std::string> out;
        for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
        return out;
    }
    // Yields an empty string for a file that cannot be opened. On a FIFO, opening waits for a
    // writer and reading goes on until the writer closes.
    static std::string read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // The stream is a temporary, so it is flushed and closed at the end of the statement and the
    // text is in the file before the caller goes on.
    static void write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

    fs::path dir;
};

TEST_F(OutputFileTest, EachKindOfTargetGetsTheBytesAndKeepsItsKind) {
    // The old text is 28 bytes and the new "contents of old.txt" is 19, so writing over it without
    // cutting it off would leave a tail that the comparison finds.
    write(at("old.txt"), "old contents that are longer");
    write(at("target.txt"), "old");
    fs::create_symlink("target.txt", at("link.txt"));
    // Link targets are relative, so they resolve inside the test's directory. This one does not
    // exist yet: writing through the link has to create it.
    fs::create_symlink("made-by-link.txt", at("dangling.txt"));
    ASSERT_EQ(mkfifo(at("pipe").c_str(), 0600), 0);

    struct Case {
        const char* name;
        const char* readFrom;  // where the bytes must arrive
        fs::file_type kind;    // what the path is afterwards
    };
    const Case cases[] = {
        {"new.txt", "new.txt", fs::file_type::regular},
        {"old.txt", "old.txt", fs::file_type::regular},
        {"link.txt", "target.txt", fs::file_type::symlink},
        {"dangling.txt", "made-by-link.txt", fs::file_type::symlink},
        {"pipe", "pipe", fs::file_type::fifo},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = std::string("contents of ") + c.name;
        std::string received, error;
        std::thread reader;
        // Opening a FIFO for writing normally waits until someone opens it for reading, so the
        // reader has to run beside writeWhole on a thread of its own.
        if (c.kind == fs::file_type::fifo) reader = std::thread([&] { received = read(at(c.readFrom)); });
        EXPECT_TRUE(files::writeWhole(at(c.name), bytes, error)) << error;
        // The thread fills received by reference, so it must be joined before the bytes are
        // compared.
        if (reader.joinable()) reader.join();
        else received = read(at(c.readFrom));
        EXPECT_EQ(received, bytes);
        // symlink_status looks at the link itself. Plain status would follow it and report a
        // regular file for link.txt, hiding a link that had been replaced by a file.
        EXPECT_EQ(fs::symlink_status(at(c.name)).type(), c.kind);
    }
    EXPECT_EQ(names(), (std::set<std::string>{"new.txt", "old.txt", "target.txt", "link.txt", "dangling.txt",
                                              "made-by-link.txt", "pipe"}))
        << "no temporary file is left";
}

TEST_F(OutputFileTest, AReplacedFileKeepsItsPermissions) {
    write(at("kept.txt"), "old");
    // Mode 0640 differs from both the 0600 of a private temporary file and the usual 0644 of a new
    // one, so either default showing through fails the test.
    fs::permissions(at("kept.txt"), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    std::string error;
    ASSERT_TRUE(files::writeWhole(at("kept.txt"), "new", error)) << error;
    EXPECT_EQ(fs::status(at("kept.txt")).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(OutputFileTest, AnUnfinishedOutputLeavesTheOldFileAndNoTrace) {
    write(at("keep.txt"), "the user's file");
    {
        files::OutputFile out;
        std::string error;
        ASSERT_TRUE(out.open(at("keep.txt"), error)) << error;
        std::fputs("half of a new", out.stream());
        // Two names: keep.txt and the file that takes the new contents until commit.
        EXPECT_EQ(names().size(), 2u) << "the new contents go to a temporary file";
        // Dropped without commit().
    }
    EXPECT_EQ(read(at("keep.txt")), "the user's file");
    EXPECT_EQ(names(), std::set<std::string>{"keep.txt"});
}

TEST_F(OutputFileTest, RefusesWhatCannotBeWrittenWithoutWritingAnything) {
    write(at("plain.txt"), "a file");
    // A bystander whose name resembles a temporary file for out.gif. Checking out.gif below must
    // neither overwrite nor remove it.
    write(at("out.gif.part"), "the user's file named like a temporary one");
    fs::create_directory(at("sub"));
    fs::create_symlink("sub", at("link-to-dir"));
    // 300 characters exceed the 255-byte limit for one name on common Linux file systems. It is
    // tried both as the file and as a directory on the way to it.
    const std::string longName(300, 'x');
    struct Case {
        std::string path;
        const char* message;  // empty: can be written
    };
    const Case cases[] = {
        {at("sub"), "it is a directory"},
        {at("link-to-dir"), "it is a directory"},
        {at("missing/out.txt"), "no directory"},
        {at("plain.txt/out.txt"), "Not a directory"},
        {at(longName), "File name too long"},
        {at(longName + "/out.txt"), "File name too long"},
        {"", "an empty file name"},
        {at("out.gif"), ""},
        {at("plain.txt"), ""},
        {at("sub/new.txt"), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string error;
        const bool ok = files::checkOutput(c.path, error);
        EXPECT_EQ(ok, std::string(c.message).empty()) << error;
        if (!ok) {
            EXPECT_NE(error.find(c.message), std::string::npos) << error;
            // rfind with position 0 matches only at the start, making this a prefix test. For the
            // empty path the message must begin with ": cannot write".
            EXPECT_EQ(error.rfind(c.path + ": cannot write", 0), 0u) << "the message names the path: " << error;
            files::OutputFile out;
            // Only refused paths are opened. Opening a good one would start an output, and the
            // checks after the loop are about checkOutput leaving nothing behind.
            EXPECT_FALSE(out.open(c.path, error)) << "open refuses it too";
        }
    }
    EXPECT_EQ(names(), (std::set<std::string>{"plain.txt", "out.gif.part", "sub", "link-to-dir"}));
    EXPECT_EQ(read(at("out.gif.part")), "the user's file named like a temporary one");
    // names() does not descend into sub, so the row for sub/new.txt needs this check of its own.
    EXPECT_TRUE(fs::is_empty(at("sub")));
}

TEST_F(OutputFileTest, ASignalRemovesTheTemporaryFilesOfUnfinishedOutputs) {
    for (int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        write(at("old.txt"), "old");
        // The signal has to end a whole process, so a child takes it and the parent inspects what
        // is left in the directory.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // At its default, as for a program started from a terminal, even
            // when the tests were started with it ignored (in the background).
            std::signal(signal, SIG_DFL);
            files::OutputFile a, b;
            std::string error;
            // Two outputs are open at once, one replacing a file and one new, so cleanup has to
            // cover more than a single file. _exit skips the test framework's exit work and the
            // stdio buffers copied by fork.
            if (!a.open(at("old.txt"), error) || !b.open(at("new.txt"), error)) _exit(3);
            std::fputs("unfinished", a.stream());
            std::fflush(a.stream());
            std::raise(signal);
            _exit(4);  // not reached: the signal ends the process
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // The child must die of the signal itself. If cleanup swallowed it, the child would exit
        // with 4, and a failed open gives 3; WIFSIGNALED is false for both.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "status " << status;
        EXPECT_EQ(names(), std::set<std::string>{"old.txt"});
        EXPECT_EQ(read(at("old.txt")), "old");
    }
}

}  // namespace

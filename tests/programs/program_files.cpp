/*
 * Gives each test a scratch folder with two generated pictures, and small helpers to read, write
 * and list files in it. SetUp makes the folder that the pictures and freshDir build on, and
 * TearDown removes it with everything inside.
 */
#include "program_files.hpp"

#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "sim/png_writer.hpp"

namespace programs::test {

namespace fs = std::filesystem;

std::string serialFirmware() {
    const std::string dir = EMU_SNIPPET_DIR;
    return dir.empty() ? "" : dir + "/usart.elf";
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string readFile(const std::string& path) {
    // A file that cannot be opened reads as empty, the same as an empty file.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

void ProgramFiles::SetUp() {
    std::string pattern = (fs::path(testing::TempDir()) / "program-files-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so root can be set only afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root = pattern;
    // Stripes of four colours, and bands of three.
    std::vector<sim::Rgb> a(256 * 256), b(256 * 256);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            // The integer division comes first: x from 0 to 63 gives 0, 64 gives 80 and 255 gives
            // 240.
            a[y * 256 + x] = sim::Rgb{static_cast<std::uint8_t>(x / 64 * 80), 40, 200};
            b[y * 256 + x] = sim::Rgb{10, static_cast<std::uint8_t>(y / 86 * 100), 30};
        }
    pictureA = (root / "a-in.png").string();
    pictureB = (root / "b-in.png").string();
    std::string error;
    ASSERT_TRUE(sim::writeRgbPng(pictureA, a, 256, 256, error)) << error;
    ASSERT_TRUE(sim::writeRgbPng(pictureB, b, 256, 256, error)) << error;
}

void ProgramFiles::TearDown() { fs::remove_all(root); }

std::string ProgramFiles::freshDir(const std::string& name) {
    const fs::path dir = root / name;
    // Clears what an earlier call with the same name left behind.
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir.string();
}

std::set<std::string> ProgramFiles::namesIn(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        names.insert(name);
        // is_directory() follows links, so the second test keeps a linked folder from being
        // entered; the link itself is still listed.
        if (e.is_directory() && !e.is_symlink())
            for (const auto& inner : fs::directory_iterator(e.path())) names.insert(name + "/" + inner.path().filename().string());
    }
    return names;
}

}  // namespace programs::test

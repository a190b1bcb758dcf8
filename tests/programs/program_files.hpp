#pragma once
// What the tests of the programs' files share: the programs, their inputs,
// a folder of its own for each test.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "cross_build.hpp"

namespace programs::test {

inline const std::string crossfade = CROSSFADE_EXE;
inline const std::string emulator = EMU_CLI;
inline const std::string muximg = MUXIMG_TOOL;
inline const std::string imageTool = IMAGE_TOOL;
inline const std::string emuBench = EMU_BENCH;
inline const std::string hostBench = HOST_BENCH;
inline const std::string soak = SOAK;

// A firmware test program that sends "hi\n" on its serial port, or empty
// when the build had no cross compiler.
std::string serialFirmware();

bool has(const std::string& text, const std::string& part);
std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);

// A folder of its own for each test, with muximg's two input pictures.
class ProgramFiles : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A new, empty folder under the test's own.
    std::string freshDir(const std::string& name);
    // The names in dir and, one level down, in its folders ("dump/frame-000001.png").
    static std::set<std::string> namesIn(const std::string& dir);

    std::filesystem::path root;
    std::string pictureA, pictureB;  // 256 x 256 PNGs of a few colours
};

}  // namespace programs::test

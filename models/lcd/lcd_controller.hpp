#pragma once
// A model of the console's LCD controller as it is seen from its 16-bit bus:
// an index register, the registers the start-up programs, the RAM address
// counter with its window and entry mode, and the panel memory (220 x 176
// RGB565, row-major as the viewer sees it).
//
// Writes that the display contract does not expect are recorded, not
// dropped: pixel data before the display is on, unknown registers, address
// values outside the window, data before any index.
//
// Free of desktop dependencies: the desktop board and the emulator both
// drive it.
#include <array>
#include <cstdint>
#include <string>
#include <vector>
#include "models/state_archive.hpp"

#include "lcd/registers.hpp"

namespace model {

class LcdController {
public:
    static constexpr int width = lcd::width;
    static constexpr int height = lcd::height;

    enum class Anomaly : std::uint8_t {
        dataBeforeIndex,     // a data write with no index written yet
        pixelWhileOff,       // pixel data while the display is off
        unknownRegister,     // an index or a value for a register not modelled
        addressOutOfRange,   // 0x20/0x21 set outside the panel
    };
    struct Record {
        Anomaly kind;
        std::uint16_t index;  // register index at the time
        std::uint16_t word;   // the word written
        std::uint64_t at;     // number of bus writes before this one
    };

    LcdController();

    // Back to the state after the reset line: registers at their reset
    // values, display off. Panel memory keeps its contents (as real panel RAM
    // does, it is not cleared by a reset) unless clearPanel is true.
    void reset(bool clearPanel = false);

    void writeIndex(std::uint16_t index);
    // Nearly every write: a pixel, the display on, the column moving right and
    // short of the window's last column. What writeOtherData() does, inline.
    void writeData(std::uint16_t word) {
        if (rightward_ && column_ < colHi_) {
            ++dataWrites_;
            ++pixelWrites_;
            panel_[static_cast<std::size_t>(row_) * width + static_cast<std::size_t>(column_)] = word;
            ++column_;
            return;
        }
        writeOtherData(word);
    }
    // n data words, the i-th (levels[i] & mask) >> shift: what writeData()
    // does for each in turn, a stretch of the short path at a time.
    void writeData(const std::uint32_t* levels, std::uint32_t n, std::uint32_t mask, unsigned shift) {
        std::uint32_t i = 0;
        while (i < n) {
            if (rightward_ && column_ < colHi_) {
                const std::uint32_t room = static_cast<std::uint32_t>(colHi_ - column_);
                const std::uint32_t k = room < n - i ? room : n - i;
                std::uint16_t* to = &panel_[static_cast<std::size_t>(row_) * width + static_cast<std::size_t>(column_)];
                for (std::uint32_t j = 0; j < k; ++j) to[j] = static_cast<std::uint16_t>((levels[i + j] & mask) >> shift);
                dataWrites_ += k;
                pixelWrites_ += k;
                column_ += static_cast<int>(k);
                i += k;
            } else {
                writeOtherData(static_cast<std::uint16_t>((levels[i] & mask) >> shift));
                ++i;
            }
        }
    }

    // Panel memory, row y, column x.
    std::uint16_t pixel(int x, int y) const { return panel_[static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)]; }
    const std::array<std::uint16_t, width * height>& panel() const { return panel_; }

    // The RAM address as column x and row y.
    int addressX() const { return column_; }
    int addressY() const { return row_; }
    std::uint16_t index() const { return index_; }
    bool displayOn() const { return (registers_[regDisplay] & 0x0003u) == 0x0003u; }
    std::uint16_t registerValue(std::uint16_t index) const;

    std::uint64_t indexWrites() const { return indexWrites_; }
    std::uint64_t dataWrites() const { return dataWrites_; }
    std::uint64_t pixelWrites() const { return pixelWrites_; }
    // Writes outside the contract; the first 64 are kept with details.
    std::uint64_t anomalyCount() const { return anomalyCount_; }
    const std::vector<Record>& anomalies() const { return anomalies_; }
    static const char* describe(Anomaly a);
    std::string report() const;  // one line per recorded anomaly kind with counts

private:
    enum : std::uint16_t { regDriver, regEntry, regDisplay, regRow, regColumn, regRowEnd, regRowStart, regColumnEnd, regColumnStart, regCount };
    static int slotOf(std::uint16_t index);
    void note(Anomaly kind, std::uint16_t word);
    [[gnu::noinline]] void writeOtherData(std::uint16_t word);
    void writePixel(std::uint16_t colour);
    void advance();
    void settingsChanged();  // after the registers change (the index too)
    void indexChanged();     // after the index changes

    std::array<std::uint16_t, width * height> panel_{};
    std::array<std::uint16_t, regCount> registers_{};
    std::uint16_t index_ = 0;
    bool indexWritten_ = false;
    int column_ = 0;  // x: the controller's vertical GRAM address (0x21)
    int row_ = 0;     // y: the controller's horizontal GRAM address (0x20)
    // Kept from the registers and the index: the window's bounds on the panel,
    // and whether pixels go in with the display on and the column moving
    // first, rightwards (writeData()'s short path).
    int colLo_ = 0, colHi_ = 0, rowLo_ = 0, rowHi_ = 0;
    bool rightward_ = false;
    std::uint64_t indexWrites_ = 0;
    std::uint64_t dataWrites_ = 0;
    std::uint64_t pixelWrites_ = 0;
    std::uint64_t anomalyCount_ = 0;
    std::array<std::uint64_t, 4> anomalyKinds_{};
    std::vector<Record> anomalies_;
public:
    // Snapshots: the state that reset() sets (state_archive.hpp).
    void state(state::Archive& a);
};

}  // namespace model

/*
 * Turns the words seen on the bus into register values, an address and panel contents. An index
 * write selects a register; the data words that follow go to its slot, to the address counters or,
 * under the gram index, to the pixel at the counters, which then advance through the window.
 * Window bounds and the short-path flag are cached, so a change of register or index has to be
 * followed by settingsChanged() or indexChanged() before the next pixel. Unexpected writes are
 * tallied by kind along the way.
 */
#include "lcd_controller.hpp"

namespace model {
namespace {

constexpr std::size_t keptRecords = 64;

}  // namespace

LcdController::LcdController() { reset(true); }

// Gives -1 for gram as well, since pixel data has no slot; callers test for gram first where that
// matters.
int LcdController::slotOf(std::uint16_t index) {
    switch (index) {
    case lcd::reg::driverOutput: return regDriver;
    case lcd::reg::entryMode: return regEntry;
    case lcd::reg::displayControl: return regDisplay;
    case lcd::reg::addressRow: return regRow;
    case lcd::reg::addressColumn: return regColumn;
    case lcd::reg::windowRowEnd: return regRowEnd;
    case lcd::reg::windowRowStart: return regRowStart;
    case lcd::reg::windowColumnEnd: return regColumnEnd;
    case lcd::reg::windowColumnStart: return regColumnStart;
    default: return -1;
    }
}

// Write counters and anomaly records are left alone, so they run on across resets.
void LcdController::reset(bool clearPanel) {
    if (clearPanel) panel_.fill(0);
    registers_.fill(0);
    registers_[regEntry] = 0x1030;
    registers_[regRowEnd] = height - 1;
    registers_[regColumnEnd] = width - 1;
    index_ = 0;
    indexWritten_ = false;
    column_ = 0;
    row_ = 0;
    settingsChanged();
}

void LcdController::settingsChanged() {
    // The modulo keeps the bounds inside the panel whatever word was written, because the pixel
    // writes index panel_ unchecked.
    colLo_ = registers_[regColumnStart] % width;
    colHi_ = registers_[regColumnEnd] % width;
    rowLo_ = registers_[regRowStart] % height;
    rowHi_ = registers_[regRowEnd] % height;
    indexChanged();
}

void LcdController::indexChanged() {
    constexpr std::uint16_t rightFirst = lcd::entry::columnFirst | lcd::entry::columnUp;
    // Depends on the index, the display bits and the entry mode together, so a change to one of
    // them must lead here.
    rightward_ = indexWritten_ && index_ == lcd::reg::gram && displayOn() && (registers_[regEntry] & rightFirst) == rightFirst;
}

std::uint16_t LcdController::registerValue(std::uint16_t index) const {
    const int slot = slotOf(index);
    // The counters move with the pixels, so the two address registers read back from them, not
    // from registers_.
    if (slot == regRow) return static_cast<std::uint16_t>(row_);
    if (slot == regColumn) return static_cast<std::uint16_t>(column_);
    return slot < 0 ? 0 : registers_[static_cast<std::size_t>(slot)];
}

const char* LcdController::describe(Anomaly a) {
    switch (a) {
    case Anomaly::dataBeforeIndex: return "data written before any register index";
    case Anomaly::pixelWhileOff: return "pixel data while the display is off";
    case Anomaly::unknownRegister: return "register not modelled";
    case Anomaly::addressOutOfRange: return "RAM address outside the panel";
    }
    return "?";
}

std::string LcdController::report() const {
    std::string out;
    for (std::size_t k = 0; k < anomalyKinds_.size(); ++k) {
        if (anomalyKinds_[k] == 0) continue;
        out += std::to_string(anomalyKinds_[k]) + " x " + describe(static_cast<Anomaly>(k)) + "\n";
    }
    return out;
}

void LcdController::note(Anomaly kind, std::uint16_t word) {
    ++anomalyCount_;
    ++anomalyKinds_[static_cast<std::size_t>(kind)];
    // Totals go on past the limit: a 65th anomaly is counted but gets no record.
    if (anomalies_.size() < keptRecords) anomalies_.push_back({kind, index_, word, indexWrites_ + dataWrites_});
}

void LcdController::writeIndex(std::uint16_t index) {
    // Noted before index_ changes, so the record holds the previous index and, as its word, the
    // unknown one.
    if (index != lcd::reg::gram && slotOf(index) < 0) note(Anomaly::unknownRegister, index);
    ++indexWrites_;
    index_ = index;
    indexWritten_ = true;
    indexChanged();
}

void LcdController::writeOtherData(std::uint16_t word) {
    if (!indexWritten_) note(Anomaly::dataBeforeIndex, word);
    ++dataWrites_;
    if (!indexWritten_) return;
    if (index_ == lcd::reg::gram) {
        writePixel(word);
        return;
    }
    const int slot = slotOf(index_);
    if (slot < 0) return;  // already recorded at the index write
    if (slot == regRow) {
        if (word >= height) note(Anomaly::addressOutOfRange, word);
        // Wraps to stay a valid row: with 176 rows, 180 is noted and becomes row 4.
        row_ = word % height;
        return;
    }
    if (slot == regColumn) {
        if (word >= width) note(Anomaly::addressOutOfRange, word);
        column_ = word % width;
        return;
    }
    registers_[static_cast<std::size_t>(slot)] = word;
    settingsChanged();
}

void LcdController::writePixel(std::uint16_t colour) {
    if (!displayOn()) note(Anomaly::pixelWhileOff, colour);
    ++pixelWrites_;
    panel_[static_cast<std::size_t>(row_) * width + static_cast<std::size_t>(column_)] = colour;
    advance();
}

// Moves the address counter after a pixel, within the window, in the order
// and directions of the entry mode. With the start-up's entry mode the column
// moves first, left to right; past the window's last column it returns to the
// first and the row moves down; past the last row it returns to the top.
void LcdController::advance() {
    const std::uint16_t entry = registers_[regEntry];
    const int colLo = colLo_, colHi = colHi_, rowLo = rowLo_, rowHi = rowHi_;
    const bool columnUp = (entry & lcd::entry::columnUp) != 0;
    const bool rowUp = (entry & lcd::entry::rowUp) != 0;

    // One counter one step within lo..hi; true when it wrapped.
    auto step = [](int& at, int lo, int hi, bool up) {
        // Comparing with >= and <= also brings back an address set beyond the window: for 10..12
        // upwards, both 12 and 20 go to 10, while 9 steps to 10.
        if (up ? at >= hi : at <= lo) {
            at = up ? lo : hi;
            return true;
        }
        at += up ? 1 : -1;
        return false;
    };
    auto stepColumn = [&] { return step(column_, colLo, colHi, columnUp); };
    auto stepRow = [&] { return step(row_, rowLo, rowHi, rowUp); };
    if (entry & lcd::entry::columnFirst) {
        // The row moves only when the column wraps: in columns 10..12 and rows 5..6, (12,5) leads
        // to (10,6) and (12,6) to (10,5).
        if (stepColumn()) stepRow();
    } else {
        if (stepRow()) stepColumn();
    }
}

// --- Snapshots -------------------------------------------------------------

void LcdController::state(state::Archive& a) {
    a.field(panel_);
    a.field(registers_);
    a.field(index_);
    a.flag(indexWritten_, "index written");
    // Range-checked on loading because the counters index panel_ directly.
    a.field(column_, "column", 0, width - 1);
    a.field(row_, "row", 0, height - 1);
    a.field(indexWrites_);
    a.field(dataWrites_);
    a.field(pixelWrites_);
    a.field(anomalyCount_);
    a.field(anomalyKinds_);
    std::uint32_t n = static_cast<std::uint32_t>(anomalies_.size());
    // A record takes 13 bytes in the stream: 1 for kind, 2 each for index and word, 8 for at.
    if (a.count(n, 13, "anomaly records", keptRecords)) {
        // Sized first, so the same loop can fill the records on loading and write them on saving.
        if (a.loading()) anomalies_.assign(n, Record{});
        for (Record& r : anomalies_) {
            a.field(r.kind, "anomaly kind", Anomaly::dataBeforeIndex, Anomaly::addressOutOfRange);
            a.field(r.index);
            a.field(r.word);
            a.field(r.at);
        }
    }
    // The cached bounds and flag are not saved, so they are rebuilt from the loaded registers and
    // index.
    if (a.loading()) settingsChanged();
}

}  // namespace model

/*
 * Sets the LCD controller to draw across the whole panel from its top left corner.
 */
#include "lcd/bus.hpp"

namespace lcd {

void startup() {
    writeRegister(reg::driverOutput, value::driverOutput);
    writeRegister(reg::entryMode, value::entryMode);
    // Window ends are inclusive: row 175 and column 219.
    writeRegister(reg::windowRowEnd, height - 1);
    writeRegister(reg::windowRowStart, 0);
    writeRegister(reg::windowColumnEnd, width - 1);
    writeRegister(reg::windowColumnStart, 0);
    writeRegister(reg::addressRow, 0);
    writeRegister(reg::addressColumn, 0);
    writeRegister(reg::displayControl, value::displayOn);
    // Comes last because each writeRegister() selects another index.
    writeIndex(reg::gram);
}

}  // namespace lcd

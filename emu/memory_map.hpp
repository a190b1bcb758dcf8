#pragma once
// Where things are on the LPC11U68: memories, peripheral blocks and the
// registers of the core's system control space.
#include <cstdint>

namespace emu::map {

constexpr std::uint32_t flashBase = 0x0000'0000;
constexpr std::uint32_t flashSize = 256 * 1024;
constexpr std::uint32_t ramBase = 0x1000'0000;  // SRAM0
constexpr std::uint32_t ramSize = 32 * 1024;
constexpr std::uint32_t sram1Base = 0x2000'0000;
constexpr std::uint32_t sram1Size = 2 * 1024;
constexpr std::uint32_t usbRamBase = 0x2000'4000;
constexpr std::uint32_t usbRamSize = 2 * 1024;

// The boot ROM (with its IAP and EEPROM calls): not modelled.
constexpr std::uint32_t bootRomBase = 0x1FFF'0000;
constexpr std::uint32_t bootRomEnd = 0x2000'0000;

// APB peripherals.
constexpr std::uint32_t usart0Base = 0x4000'8000;
constexpr std::uint32_t flashCtrlBase = 0x4003'C000;
constexpr std::uint32_t ioconBase = 0x4004'4000;
constexpr std::uint32_t sysconBase = 0x4004'8000;
constexpr std::uint32_t apbBlockSize = 0x4000;

// The single-cycle I/O port: GPIO and pin interrupts.
constexpr std::uint32_t gpioBase = 0xA000'0000;
constexpr std::uint32_t gpioSize = 0x4000;
constexpr std::uint32_t pintBase = 0xA000'4000;
constexpr std::uint32_t pintSize = 0x1000;
constexpr std::uint32_t ioPortBase = 0xA000'0000;
constexpr std::uint32_t ioPortEnd = 0xA001'0000;

// System control space: SysTick, NVIC, SCB.
constexpr std::uint32_t scsBase = 0xE000'E000;
constexpr std::uint32_t scsSize = 0x1000;

// Address ranges that hold peripherals. An access there that no model
// answers is reported as unmodelled; elsewhere an unmapped access is a bus
// fault (HardFault), as on the chip.
inline bool isPeripheralSpace(std::uint32_t a) {
    return (a >= 0x4000'0000 && a < 0x6000'0000) || (a >= 0xA000'0000 && a < 0xA010'0000) || a >= 0xE000'0000;
}

inline bool inFlash(std::uint32_t a) { return a < flashBase + flashSize; }
inline bool inRam(std::uint32_t a) {
    return (a >= ramBase && a < ramBase + ramSize) || (a >= sram1Base && a < sram1Base + sram1Size) ||
           (a >= usbRamBase && a < usbRamBase + usbRamSize);
}

// Exception numbers of the core.
namespace exc {
constexpr int reset = 1;
constexpr int nmi = 2;
constexpr int hardFault = 3;
constexpr int svCall = 11;
constexpr int pendSv = 14;
constexpr int sysTick = 15;
constexpr int irq0 = 16;
constexpr int count = 48;  // 16 core exceptions + 32 IRQs
}  // namespace exc

// Peripheral interrupt lines used by the models.
namespace irq {
constexpr int pin0 = 0;  // PIN_INT0..7 are IRQ 0..7
constexpr int usart0 = 21;
}  // namespace irq

}  // namespace emu::map

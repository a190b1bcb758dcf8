@ Accesses the emulator does not model: an address with no peripheral, a
@ register a peripheral does not have, and GPIO with its clock off.
@ RESULTS+0, +4, +8: what the three reads gave
    .include "snippet.inc"
    VECTORS

    .thumb_func
reset:
    bl crossfade_pass_end
    ldr r0, =0x40050000
    .global no_peripheral
no_peripheral:
    ldr r1, [r0]
    STORE r1, 0
    bl crossfade_pass_end
    ldr r0, =0x400483F4
    .global no_register
no_register:
    ldr r1, [r0]
    STORE r1, 4
    bl crossfade_pass_end
    ldr r0, =SYSAHBCLKCTRL
    ldr r1, [r0]
    movs r2, #0x40              @ the GPIO clock off
    bics r1, r2
    str r1, [r0]
    ldr r0, =GPIO + 0x2100
    .global clock_off
clock_off:
    ldr r1, [r0]
    STORE r1, 8
    bl crossfade_pass_end
    b .

@ A jump to an address with no code memory.
    .macro RUNAWAY
    ldr r0, =0x20001235
    bx r0
    .ltorg
    .endm
    .include "runaway.inc"

@ A store into flash.
    .macro RUNAWAY
    ldr r0, =0x1000
    str r0, [r0]
    .endm
    .include "runaway.inc"

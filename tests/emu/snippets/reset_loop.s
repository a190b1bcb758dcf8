@ A system reset before the first pass ends, at every start.
    .include "snippet.inc"
    VECTORS

    .thumb_func
reset:
    ldr r0, =SCB_AIRCR
    ldr r1, =0x05FA0004
    str r1, [r0]
    dsb
    b .

@ A system reset before the first pass ends, at every start, after a
@ thousand cycles or so. (A reset refills RAM and forgets the code decoded
@ there, far more host time than the cycles take: resets back to back would
@ make each slice of a run long, and the run overrun its wall-clock limit.)
    .include "snippet.inc"
    VECTORS

    .thumb_func
reset:
    ldr r2, =250
spin:
    subs r2, #1
    bne spin
    ldr r0, =SCB_AIRCR
    ldr r1, =0x05FA0004
    str r1, [r0]
    dsb
    b .

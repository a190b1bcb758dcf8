@ AIRCR system reset: the chip starts again from the vector table with RAM
@ in an undefined state; SYSRSTSTAT tells the second start from the first.
@ RESULTS+0 a mark written before the reset, +4 that word after it,
@ RESULTS+8 SYSRSTSTAT after the reset, +12 SP after the reset
    .include "snippet.inc"
    VECTORS

    .thumb_func
reset:
    ldr r0, =SYSRSTSTAT
    ldr r1, [r0]
    movs r2, #0x10              @ SYSRST
    tst r1, r2
    bne again
    ldr r3, =0x12345678
    STORE r3, 0
    bl crossfade_pass_end    @ pass 1 ends before the reset
    ldr r0, =SCB_AIRCR
    movs r1, #4                 @ without the key: ignored
    str r1, [r0]
    ldr r1, =0x05FA0004
    str r1, [r0]
    dsb
    b .
again:
    ldr r3, =RESULTS
    ldr r4, [r3]
    str r4, [r3, #4]
    str r1, [r3, #8]
    mov r4, sp
    str r4, [r3, #12]
    bl crossfade_pass_end
    b .

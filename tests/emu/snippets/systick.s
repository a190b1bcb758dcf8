@ SysTick: polled COUNTFLAG, then the periodic exception.
@ RESULTS+0  polls until COUNTFLAG was seen
@ RESULTS+4  CSR read right after (COUNTFLAG must be clear again)
@ RESULTS+8, +12  two CVR reads, in consecutive blocks
@ RESULTS+16 CVR read in the block after a write to CVR
@ RESULTS+32 number of SysTick exceptions (counted by the handler)
    .include "snippet.inc"
    VECTORS systick=on_tick

    .thumb_func
reset:
    ldr r0, =SYST_RVR
    ldr r1, =999
    str r1, [r0]
    ldr r0, =SYST_CVR
    str r1, [r0]                @ any write: the counter is 0
    ldr r0, =SYST_CSR
    movs r1, #5                 @ ENABLE, CLKSOURCE = core clock
    str r1, [r0]
    movs r2, #0
    ldr r3, =0x10000
poll:
    adds r2, #1
    ldr r1, [r0]
    tst r1, r3
    beq poll
    STORE r2, 0
    ldr r1, [r0]
    STORE r1, 4
    ldr r0, =SYST_CVR
    ldr r1, [r0]
    b 1f                        @ a new block: time moves on between blocks
1:  ldr r2, [r0]
    STORE r1, 8
    STORE r2, 12
    str r1, [r0]
    b 2f
2:  ldr r1, [r0]
    STORE r1, 16
    movs r1, #0
    STORE r1, 32
    bl crossfade_pass_end

    ldr r0, =SYST_CSR
    movs r1, #7                 @ and TICKINT
    str r1, [r0]
loop:
    movs r4, #200
spin:
    subs r4, #1
    bne spin
    bl crossfade_pass_end
    b loop

    .thumb_func
on_tick:
    ldr r0, =RESULTS + 32
    ldr r1, [r0]
    adds r1, #1
    str r1, [r0]
    bx lr



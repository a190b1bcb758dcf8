@ WFI: the core sleeps until the next SysTick exception; then, with button A
@ held, it spins with interrupts masked, or else sleeps with nothing left
@ to wake it. Both are halts.
@ RESULTS+0 SysTick exceptions
    .include "snippet.inc"
    VECTORS systick=on_tick

    .thumb_func
reset:
    movs r1, #0
    STORE r1, 0
    ldr r0, =SYST_RVR
    ldr r1, =999
    str r1, [r0]
    ldr r0, =SYST_CVR
    str r1, [r0]
    ldr r0, =SYST_CSR
    movs r1, #7
    str r1, [r0]
    ldr r4, =RESULTS
sleep:
    wfi
    ldr r1, [r4]
    cmp r1, #10
    blt sleep
    bl crossfade_pass_end
    ldr r0, =SYST_CSR
    movs r1, #0
    str r1, [r0]
    cpsid i
    ldr r0, =GPIO + 32 + 9      @ B[P1.9]: button A
    ldrb r1, [r0]
    cmp r1, #0
    beq forever
    .global spin
spin:
    b spin
forever:
    wfi
    b forever

    .thumb_func
on_tick:
    ldr r0, =RESULTS
    ldr r1, [r0]
    adds r1, #1
    str r1, [r0]
    bx lr

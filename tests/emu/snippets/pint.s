@ A pin interrupt on the rising edge of button A (P1.9), channel 0.
@ RESULTS+0  interrupts taken     RESULTS+4  IPSR in the handler
@ RESULTS+8  FALL after each pass RESULTS+12 RISE seen by the handler
    .include "snippet.inc"
    VECTORS pin0=on_pin

    .thumb_func
reset:
    movs r1, #0
    STORE r1, 0
    STORE r1, 12
    ldr r0, =SYSAHBCLKCTRL
    ldr r1, [r0]
    ldr r2, =(1 << 19)          @ the PINT clock
    orrs r1, r2
    str r1, [r0]
    ldr r0, =PINTSEL0
    movs r1, #33                @ P1.9
    str r1, [r0]
    ldr r0, =PINT
    movs r1, #1
    str r1, [r0, #0x08]         @ SIENR: rising edges on
    str r1, [r0, #0x18]         @ CIENF: falling edges off
    str r1, [r0, #0x24]         @ IST: forget earlier edges
    ldr r0, =NVIC_ISER
    str r1, [r0]
loop:
    bl crossfade_pass_end
    ldr r0, =PINT
    ldr r1, [r0, #0x20]
    STORE r1, 8
    b loop

    .thumb_func
on_pin:
    ldr r0, =RESULTS
    ldr r1, [r0]
    adds r1, #1
    str r1, [r0]
    mrs r1, ipsr
    str r1, [r0, #4]
    ldr r2, =PINT
    ldr r1, [r2, #0x1C]
    str r1, [r0, #12]
    movs r1, #1
    str r1, [r2, #0x24]         @ IST: handled (clears RISE and FALL)
    bx lr

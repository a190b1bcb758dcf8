@ USART0 set up for 8N1 at 115200 baud sends every byte value, 0x00 to
@ 0xFF in order, then ends the pass.
    .include "snippet.inc"
    VECTORS

    .thumb_func
reset:
    ldr r0, =SYSAHBCLKCTRL
    ldr r1, [r0]
    ldr r2, =(1 << 12)
    orrs r1, r2
    str r1, [r0]
    ldr r2, =USART0CLKDIV
    movs r1, #1
    str r1, [r2]
    ldr r0, =USART0
    movs r1, #0x83
    str r1, [r0, #0x0C]         @ LCR: 8N1, DLAB
    movs r1, #26
    str r1, [r0, #0x00]         @ DLL
    movs r1, #0
    str r1, [r0, #0x04]         @ DLM
    movs r1, #0x10
    str r1, [r0, #0x28]         @ FDR
    movs r1, #3
    str r1, [r0, #0x0C]         @ LCR: 8N1
    movs r1, #7
    str r1, [r0, #0x08]         @ FCR
    movs r1, #0                 @ the byte to send
    movs r5, #1
    lsls r5, r5, #8             @ 256: the end
send:
    ldr r2, [r0, #0x14]         @ LSR
    movs r4, #0x20              @ THRE
    tst r2, r4
    beq send
    strb r1, [r0]
    adds r1, #1
    cmp r1, r5
    bne send
    bl crossfade_pass_end
    b .

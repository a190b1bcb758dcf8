@ USART0: a byte while its clock divider is 0 is lost; set up for 8N1 at
@ 115200 baud, "hi\n" goes out.
    .include "snippet.inc"
    VECTORS

    .thumb_func
reset:
    ldr r0, =SYSAHBCLKCTRL
    ldr r1, [r0]
    ldr r2, =(1 << 12)
    orrs r1, r2
    str r1, [r0]
    ldr r0, =USART0
    movs r1, #'x'
    str r1, [r0]                @ U_PCLK still stopped (USART0CLKDIV = 0)
    ldr r2, =USART0CLKDIV
    movs r1, #1
    str r1, [r2]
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
    adr r3, text
send:
    ldrb r1, [r3]
    cmp r1, #0
    beq done
wait:
    ldr r2, [r0, #0x14]         @ LSR
    movs r4, #0x20              @ THRE
    tst r2, r4
    beq wait
    str r1, [r0]
    adds r3, #1
    b send
done:
    bl crossfade_pass_end
    b .
    .align 2
text:
    .asciz "hi\n"
    .align 2

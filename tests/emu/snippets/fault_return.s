@ A HardFault handler that sends 'F' on USART0 (at 750 kbaud) and returns
@ into the fault: the unaligned load faults again, for ever.
    .include "snippet.inc"
    VECTORS hardfault=on_fault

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
    movs r1, #1
    str r1, [r0, #0x00]         @ DLL: 12 MHz / 16
    movs r1, #0
    str r1, [r0, #0x04]         @ DLM
    movs r1, #0x10
    str r1, [r0, #0x28]         @ FDR
    movs r1, #3
    str r1, [r0, #0x0C]         @ LCR: 8N1
    bl crossfade_pass_end
    ldr r1, =0x10000001
    .global fault_here
fault_here:
    ldr r0, [r1]
    b .

    .thumb_func
on_fault:
    ldr r0, =USART0
wait:
    ldr r2, [r0, #0x14]         @ LSR
    movs r3, #0x20              @ THRE
    tst r2, r3
    beq wait
    movs r2, #'F'
    str r2, [r0]
    bx lr

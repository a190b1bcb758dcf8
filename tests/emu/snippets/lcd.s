@ The LCD bus on the pins: register writes the controller takes, then
@ writes that break the protocol (RD low, data lines not outputs), then a
@ write while RESET is low.
    .include "snippet.inc"
    VECTORS

    .equ DIR0, GPIO + 0x2000
    .equ DIR1, GPIO + 0x2004
    .equ DIR2, GPIO + 0x2008
    .equ MASK2, GPIO + 0x2088
    .equ MPIN2, GPIO + 0x2188
    .equ SET0, GPIO + 0x2200
    .equ SET1, GPIO + 0x2204
    .equ CLR0, GPIO + 0x2280
    .equ CLR1, GPIO + 0x2284
    .equ CD, 1 << 2                     @ P0.2
    .equ WR, 1 << 12                    @ P1.12
    .equ RD, 1 << 24                    @ P1.24
    .equ RESET, 1 << 0                  @ P1.0
    .equ DATA, 0xFFFF << 3              @ P2.3-P2.18

@ WRITE cd, word: one bus write (cd 0: index, 1: data). Uses r0-r2.
    .macro WRITE cd, word
    .if \cd
    ldr r0, =SET0
    .else
    ldr r0, =CLR0
    .endif
    movs r1, #CD
    str r1, [r0]
    ldr r0, =MPIN2
    ldr r1, =\word << 3
    str r1, [r0]
    ldr r0, =CLR1
    ldr r1, =WR
    str r1, [r0]
    ldr r0, =SET1
    str r1, [r0]
    .endm

    .thumb_func
reset:
    ldr r0, =SET0
    movs r1, #CD
    str r1, [r0]
    ldr r0, =SET1
    ldr r1, =WR | RD | RESET
    str r1, [r0]
    ldr r0, =DIR0
    movs r1, #CD
    str r1, [r0]
    ldr r0, =DIR1
    ldr r1, =WR | RD | RESET
    str r1, [r0]
    ldr r0, =MASK2
    ldr r1, =~DATA
    str r1, [r0]
    ldr r0, =DIR2
    ldr r1, =DATA
    str r1, [r0]
    WRITE 0, 0x21
    WRITE 1, 5
    WRITE 0, 0x20
    WRITE 1, 7
    bl crossfade_pass_end

    ldr r0, =CLR1
    ldr r1, =RD
    str r1, [r0]
    WRITE 0, 0x21
    WRITE 1, 0
    ldr r0, =SET1
    ldr r1, =RD
    str r1, [r0]
    ldr r0, =DIR2
    movs r1, #0
    str r1, [r0]
    WRITE 0, 0x20
    WRITE 1, 0
    bl crossfade_pass_end

    ldr r0, =DIR2
    ldr r1, =DATA
    str r1, [r0]
    ldr r0, =CLR1
    ldr r1, =RESET
    str r1, [r0]
    WRITE 0, 0x21
    bl crossfade_pass_end
    b .

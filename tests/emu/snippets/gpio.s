@ GPIO registers: masked writes and reads through MPIN, PIN, SET, CLR, NOT,
@ byte and word pins, and a button as an input.
@ RESULTS+0  SET2 after MPIN2 = all ones (MASK2 opens only P2.3-P2.18)
@ RESULTS+4  SET2 after MPIN2 = 0x1234 << 3
@ RESULTS+8  PIN2 (levels: outputs, and pulled-up inputs)
@ RESULTS+12 MPIN2 (levels of the open pins only)
@ RESULTS+16 SET2 after PIN2 = 0x00FFFFFF
@ RESULTS+20 B[P1.12] after CLR, +24 after NOT, +28 W[P1.12]
@ RESULTS+32 PIN1 after W[P1.12] = 0, +36 PIN1 after B[P1.12] = 1
@ RESULTS+40 B[P1.9] (button A) after each pass
    .include "snippet.inc"
    VECTORS

    .equ GPIO_DIR,  GPIO + 0x2000
    .equ GPIO_MASK, GPIO + 0x2080
    .equ GPIO_PIN,  GPIO + 0x2100
    .equ GPIO_MPIN, GPIO + 0x2180
    .equ GPIO_SET,  GPIO + 0x2200
    .equ GPIO_CLR,  GPIO + 0x2280
    .equ GPIO_NOT,  GPIO + 0x2300

    .thumb_func
reset:
    ldr r0, =GPIO_DIR + 8
    ldr r1, =0x0007FFF8
    str r1, [r0]
    ldr r0, =GPIO_MASK + 8
    ldr r1, =0xFFF80007
    str r1, [r0]
    ldr r2, =GPIO_MPIN + 8
    ldr r3, =GPIO_SET + 8
    ldr r1, =0xFFFFFFFF
    str r1, [r2]
    ldr r4, [r3]
    STORE r4, 0
    ldr r1, =0x1234 << 3
    str r1, [r2]
    ldr r4, [r3]
    STORE r4, 4
    ldr r0, =GPIO_PIN + 8
    ldr r4, [r0]
    STORE r4, 8
    ldr r4, [r2]
    STORE r4, 12
    ldr r1, =0x00FFFFFF
    str r1, [r0]
    ldr r4, [r3]
    STORE r4, 16

    ldr r0, =GPIO_DIR + 4
    ldr r1, =1 << 12
    str r1, [r0]
    ldr r0, =GPIO_CLR + 4
    str r1, [r0]
    ldr r5, =GPIO + 32 + 12     @ B[P1.12]
    ldrb r4, [r5]
    STORE r4, 20
    ldr r0, =GPIO_NOT + 4
    str r1, [r0]
    ldrb r4, [r5]
    STORE r4, 24
    ldr r6, =GPIO + 0x1000 + 128 + 4 * 12   @ W[P1.12]
    ldr r4, [r6]
    STORE r4, 28
    movs r4, #0
    str r4, [r6]
    ldr r0, =GPIO_PIN + 4
    ldr r4, [r0]
    STORE r4, 32
    movs r4, #1
    strb r4, [r5]
    ldr r4, [r0]
    STORE r4, 36
loop:
    bl crossfade_pass_end
    ldr r5, =GPIO + 32 + 9      @ B[P1.9]
    ldrb r4, [r5]
    STORE r4, 40
    b loop

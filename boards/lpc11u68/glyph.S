/* One glyph of text on the LCD bus, run from RAM:
 *
 *   void crossfadeGlyph(int32_t x, int32_t y, const uint8_t* rows, int32_t height, uint32_t colour)
 *
 * Row r of the glyph (rows[r], r < height) goes to screen row y + r, skipped
 * when that is outside 0..175 or the row byte is 0. Bit c of the byte set:
 * pixel (x + c, y + r) in colour (its low 16 bits); columns outside 0..219
 * are left out, as the portable drawing does. Each drawn row: the row
 * address first (index 0x20, data y + r), then for each run of adjacent set
 * bits that reaches the screen: index 0x21, data its first column, index
 * 0x22, CD high and the colour on the data lines once, and a WR pulse per
 * pixel.
 *
 * WR goes through its byte pin register as in rows.S: the CD bit (4, even)
 * takes it low, the odd base address takes it high; the one cycle between
 * is a useful instruction or a nop (the word's register is free in it).
 *
 *   r0  column of the scan r1  scratch     r2  bits left    r3  colour << 3
 *   r4  MPIN2              r5  WR byte register - 1          r6  CLR0
 *   r7  the CD bit         r8  end of the run                r9  x
 *   r10 y - rows (the screen row of the byte at p is p + r10, wrapping)
 *   r11 the glyph's next row byte                             r12 scratch
 *   lr  the end of the glyph's row bytes
 */
    .syntax unified
    .cpu cortex-m0plus
    .thumb

    .equ MPIN2, 0xA0002188
    .equ SET0_FROM_MPIN2, 0x78
    .equ CLR0, 0xA0002280
    .equ CD_BIT, 1 << 2
    .equ WR_BYTE_LESS_1, 0xA000002B
    .equ WIDTH, 220
    .equ HEIGHT, 176

.macro PULSE w, pause:vararg
    str  \w, [r4]
    strb r7, [r5, #1]
    \pause
    strb r5, [r5, #1]
.endm

.macro CD_LOW
    str  r7, [r6]
.endm

.macro CD_HIGH
    str  r7, [r4, #SET0_FROM_MPIN2]
.endm

    .section .ramfunc.crossfadeGlyph, "ax", %progbits
    .global crossfadeGlyph
    .type crossfadeGlyph, %function
    .thumb_func
    .balign 4
crossfadeGlyph:
    push {r4-r7, lr}
    mov  r4, r8
    mov  r5, r9
    mov  r6, r10
    mov  r7, r11
    push {r4-r7}
    mov  r9, r0
    mov  r11, r2
    subs r1, r1, r2
    mov  r10, r1
    adds r2, r2, r3
    mov  lr, r2
    ldr  r3, [sp, #36]      /* colour: the fifth argument, above the 9 saved words */
    lsls r3, r3, #3
    ldr  r4, .Lmpin2
    ldr  r5, .Lwr
    movs r6, #CLR0 - MPIN2
    adds r6, r6, r4
    movs r7, #CD_BIT

.Lglyphrow:
    mov  r0, r11
    cmp  r0, lr
    beq  .Lglyphdone
    mov  r1, r10
    adds r1, r1, r0         /* the screen row */
    ldrb r2, [r0]
    adds r0, r0, #1
    mov  r11, r0
    cmp  r1, #HEIGHT        /* unsigned: a negative row is skipped too */
    bhs  .Lglyphrow
    cmp  r2, #0
    beq  .Lglyphrow

    /* The row address; then r0 = x. */
    lsls r0, r1, #3
    CD_LOW
    movs r1, #0x20
    lsls r1, r1, #3
    PULSE r1, nop
    CD_HIGH
    PULSE r0, mov r0, r9

    subs r0, r0, #1
.Lscan:
    /* r0 is the column before the next bit. */
    cmp  r2, #0
    beq  .Lglyphrow
.Lzero:
    adds r0, r0, #1
    lsrs r2, r2, #1
    bcc  .Lzero
    mov  r12, r0
.Lrun:
    adds r0, r0, #1
    lsrs r2, r2, #1
    bcs  .Lrun
.Lend:
    /* [r12, r0) is the run; the clear bit after it is shifted out too. */
    mov  r8, r0
    mov  r1, r12
    cmp  r1, #0
    bge  1f
    movs r1, #0
1:  cmp  r0, #WIDTH
    ble  2f
    movs r0, #WIDTH
2:  subs r0, r0, r1
    ble  .Lnext

    CD_LOW
    lsls r1, r1, #3
    mov  r12, r1
    movs r1, #0x21
    lsls r1, r1, #3
    PULSE r1, mov r1, r12
    CD_HIGH
    PULSE r1, movs r1, #0x22
    CD_LOW
    lsls r1, r1, #3
    PULSE r1, nop
    CD_HIGH
    str  r3, [r4]
3:  strb r7, [r5, #1]
    subs r0, r0, #1
    strb r5, [r5, #1]
    bne  3b

.Lnext:
    mov  r0, r8
    b    .Lscan

.Lglyphdone:
    pop  {r4-r7}
    mov  r8, r4
    mov  r9, r5
    mov  r10, r6
    mov  r11, r7
    pop  {r4-r7, pc}

    .balign 4
.Lmpin2: .word MPIN2
.Lwr:    .word WR_BYTE_LESS_1
    .size crossfadeGlyph, . - crossfadeGlyph

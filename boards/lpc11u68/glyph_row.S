/* One glyph row of text on the LCD bus, run from RAM:
 *
 *   void crossfadeGlyphRow(int32_t x, int32_t y, uint32_t bits, uint32_t colour)
 *
 * Bit c of bits set: pixel (x + c, y) in colour (its low 16 bits). Columns
 * outside 0..219 are left out, as the portable drawing does. The row address
 * first (index 0x20, data y), then for each run of adjacent set bits that
 * reaches the screen: index 0x21, data its first column, index 0x22, CD high
 * and the colour on the data lines once, and a WR pulse per pixel. bits is
 * not 0 (the caller draws nothing then).
 *
 * WR goes through its byte pin register as in rows.S: the CD bit (4, even)
 * takes it low, the odd base address takes it high; the one cycle between
 * is a useful instruction or a nop.
 *
 *   r0  column of the scan r1  scratch     r2  bits left    r3  colour << 3
 *   r4  MPIN2              r5  WR byte register - 1          r6  CLR0
 *   r7  the CD bit         r8  end of the run                r12 scratch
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

    .section .ramfunc.crossfadeGlyphRow, "ax", %progbits
    .global crossfadeGlyphRow
    .type crossfadeGlyphRow, %function
    .thumb_func
    .balign 4
crossfadeGlyphRow:
    push {r4-r7, lr}
    mov  r4, r8
    push {r4}
    ldr  r4, .Lmpin2
    ldr  r5, .Lwr
    movs r6, #CLR0 - MPIN2
    adds r6, r6, r4
    movs r7, #CD_BIT
    lsls r3, r3, #3

    /* The row address. */
    lsls r1, r1, #3
    mov  r12, r1
    CD_LOW
    movs r1, #0x20
    lsls r1, r1, #3
    PULSE r1, nop
    CD_HIGH
    mov  r1, r12
    PULSE r1, nop

    subs r0, r0, #1
.Lscan:
    /* r0 is the column before the next bit. */
    cmp  r2, #0
    beq  .Ldone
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
    PULSE r1, nop
    CD_HIGH
    mov  r1, r12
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

.Ldone:
    pop  {r4}
    mov  r8, r4
    pop  {r4-r7, pc}

    .balign 4
.Lmpin2: .word MPIN2
.Lwr:    .word WR_BYTE_LESS_1
    .size crossfadeGlyphRow, . - crossfadeGlyphRow

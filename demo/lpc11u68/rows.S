/* A frame's 176 rows out on the LCD bus, run from RAM so that flash wait
 * states never touch the loop.
 *
 *   void crossfadeShiftPalette(const int32_t* palette, uint32_t* shifted)
 *   void crossfadeSendRows(const crossfade::FrameRows* rows, const uint32_t* shifted)
 *
 * shifted: 256 words that get the palette's colours shifted left by 3, the
 * form the data port takes, so that a looked-up colour goes to MPIN2 as it is.
 *
 * Each row: index 0x21, data 0, index 0x20, data y, index 0x22, then CD high
 * once for the 220 colours, then index 0x21, data 0, index 0x20, data 0. Each
 * write puts the word on the data port, takes WR low, spends exactly one
 * cycle, and takes WR high again (the controller takes the word on that
 * edge). WR goes through its byte pin register (P1.12): a byte store sets
 * the pin to the byte's bit 0, so an even word (every word here is shifted
 * left by 3) takes WR low, and the odd base address itself takes it high.
 *
 * Texture positions are kept shifted left by 16, so that bits 24-31 are the
 * texel column (u) and row (v) and the additions wrap exactly as in 32 bits.
 * The low half of V is a free field (the steps add nothing there) and counts
 * the unrolled iterations: the last step of each adds dv << 16 less 1.
 * The last row also stores its colours into rows->lastRow.
 *
 * The code is in parts with symbols of their own, so that a profile shows
 * the palette copy, the frame's set-up, the pixel loops and the address
 * writes between rows apart.
 *
 * Registers in the pixel loops:
 *   r0, r1  scratch          r2  U = u << 16      r3  V = v << 16 | count
 *   r4      grid             r5  shifted palette  r6  MPIN2
 *   r7      WR byte register - 1 (odd)
 *   r8      du << 16         r9  dv << 16         r10 (dv << 16) - 1
 *   r11     the row's first U, with the row number in its low half
 *           (the lastRow pointer in the last row)
 *   r12     the row's first V (end of lastRow in the last row)
 *   lr      -(dv << 16) + 1, the step from one row's first U to the next
 *           (and from its row number to the next in the low half)
 */
    .syntax unified
    .cpu cortex-m0plus
    .thumb

    .equ MPIN2, 0xA0002188
    .equ SET0_FROM_MPIN2, 0x78      /* SET0 = 0xA0002200 */
    .equ CLR0, 0xA0002280
    .equ CD_BIT, 1 << 2             /* P0.2 */
    .equ WR_BYTE_LESS_1, 0xA000002B /* byte pin register of P1.12, less 1 */

    .equ ROWS, 176
    .equ UNROLL, 55                 /* pixels per iteration: 220 = 4 x 55 */
    .equ ITERATIONS, 4

    /* FrameRows */
    .equ F_PALETTE, 0
    .equ F_GRID, 4
    .equ F_ROWU, 8
    .equ F_ROWV, 12
    .equ F_DU, 16
    .equ F_DV, 20
    .equ F_LASTROW, 24

    /* The stack frame below the saved registers. */
    .equ S_LASTROW, 0
    .equ S_SIZE, 8

/* One bus write of the word in \w (already shifted left by 3, so even): the
 * data lines, WR low, \pause (one cycle), WR high. */
.macro WRITE w, pause:vararg
    str  \w, [r6]
    strb \w, [r7, #1]
    \pause
    strb r7, [r7, #1]
.endm

.macro CD_LOW
    str  r3, [r2]
.endm

.macro CD_HIGH
    str  r3, [r6, #SET0_FROM_MPIN2]
.endm

/* r2 = CLR0, r3 = the CD bit. */
.macro CD_REGISTERS
    movs r2, #CLR0 - MPIN2
    adds r2, r2, r6
    movs r3, #CD_BIT
.endm

/* Index 0x21, data 0, index 0x20, data \row (a register holding the row
 * shifted left by 3, or 0 for ADDRESS0): the RAM address to (0, row).
 * Needs CD_REGISTERS and keeps r2 and r3; leaves CD high. \pause3 (one
 * instruction without commas, or a macro) and \pause4 are the one-cycle
 * pauses of the last two writes (r0 is free in them once its word is out). */
.macro ADDRESS_TO row, pause3, pause4:vararg
    CD_LOW
    movs r0, #0x21
    lsls r0, r0, #3
    WRITE r0, movs r0, #0
    CD_HIGH
    WRITE r0, movs r0, #0x20
    CD_LOW
    lsls r0, r0, #3
    WRITE r0, \pause3
    CD_HIGH
    WRITE \row, \pause4
.endm

.macro ZERO_R0
    movs r0, #0
.endm

.macro INDEX_22_R0
    movs r0, #0x22
.endm

/* The same to (0, 0). */
.macro ADDRESS0 pause4:vararg
    ADDRESS_TO r0, ZERO_R0, \pause4
.endm

/* One pixel: the texel at (U, V), its colour, the bus write, the step.
 * 12 instructions, 14 cycles when the grid costs what RAM costs. */
.macro PIXEL vstep
    lsrs r0, r3, #24
    lsls r0, r0, #8
    lsrs r1, r2, #24
    adds r0, r0, r1
    ldrb r0, [r4, r0]
    lsls r0, r0, #2
    ldr  r1, [r5, r0]
    str  r1, [r6]
    strb r1, [r7, #1]
    add  r2, r8
    strb r7, [r7, #1]
    add  r3, \vstep
.endm

    .section .ramfunc.crossfadeRows, "ax", %progbits
    .balign 4

/* The palette shifted left by 3, 8 colours per round. */
    .global crossfadeShiftPalette
    .type crossfadeShiftPalette, %function
    .thumb_func
crossfadeShiftPalette:
    push {r4, r5}
    movs r2, #1
    lsls r2, r2, #10
    adds r2, r2, r1
    mov  r12, r2
1:  ldm  r0!, {r2, r3, r4, r5}
    lsls r2, r2, #3
    lsls r3, r3, #3
    lsls r4, r4, #3
    lsls r5, r5, #3
    stm  r1!, {r2, r3, r4, r5}
    ldm  r0!, {r2, r3, r4, r5}
    lsls r2, r2, #3
    lsls r3, r3, #3
    lsls r4, r4, #3
    lsls r5, r5, #3
    stm  r1!, {r2, r3, r4, r5}
    cmp  r1, r12
    bne  1b
    pop  {r4, r5}
    bx   lr
    .size crossfadeShiftPalette, . - crossfadeShiftPalette

/* The frame's set-up, each row's address writes and the step to the next row. */
    .global crossfadeSendRows
    .type crossfadeSendRows, %function
    .thumb_func
    .balign 4
crossfadeSendRows:
    push {r4-r7, lr}
    mov  r4, r8
    mov  r5, r9
    mov  r6, r10
    mov  r7, r11
    push {r4-r7}
    sub  sp, #S_SIZE

    mov  r5, r1
    ldr  r1, [r0, #F_ROWU]
    lsls r1, r1, #16
    mov  r11, r1
    ldr  r1, [r0, #F_ROWV]
    lsls r1, r1, #16
    mov  r12, r1
    ldr  r1, [r0, #F_LASTROW]
    str  r1, [sp, #S_LASTROW]
    ldr  r1, [r0, #F_DU]
    lsls r1, r1, #16
    mov  r8, r1
    ldr  r1, [r0, #F_DV]
    lsls r1, r1, #16
    mov  r9, r1
    subs r2, r1, #1
    mov  r10, r2
    rsbs r1, r1, #0
    adds r1, r1, #1
    mov  lr, r1
    ldr  r4, [r0, #F_GRID]
    ldr  r6, .Lmpin2
    ldr  r7, .Lwr
    CD_REGISTERS
    movs r1, #0
    b    .Lfirst

    .balign 4
.Lmpin2: .word MPIN2
.Lwr:    .word WR_BYTE_LESS_1

.Llastdone:
    CD_REGISTERS
    ADDRESS0 nop
    add  sp, #S_SIZE
    pop  {r4-r7}
    mov  r8, r4
    mov  r9, r5
    mov  r10, r6
    mov  r11, r7
    pop  {r4-r7, pc}
    .size crossfadeSendRows, . - crossfadeSendRows

/* The pixels of a row: the last row one at a time, the others in 4 rounds
 * of 55 (falling through to the address writes after them). */
    .global crossfadeRowPixels
    .type crossfadeRowPixels, %function
    .thumb_func
crossfadeRowPixels:
.Llastpixel:
    PIXEL r9
    lsrs r1, r1, #3
    mov  r0, r11
    stm  r0!, {r1}
    mov  r11, r0
    cmp  r0, r12
    bne  .Llastpixel
    b    .Llastdone

.Lpixels:
    .rept UNROLL - 1
    PIXEL r9
    .endr
    PIXEL r10
    lsls r0, r3, #16
    beq  1f
    b    .Lpixels
1:
    .size crossfadeRowPixels, . - crossfadeRowPixels

/* Between two rows: the address back to (0, 0), the step to the next row,
 * its address (0, y), index 0x22 and CD high once for its colours. The row
 * number y rides in the low half of r11 (the steps add nothing there). */
    .global crossfadeRowAddress
    .type crossfadeRowAddress, %function
    .thumb_func
crossfadeRowAddress:
    CD_REGISTERS
    ADDRESS0 add r11, lr
    add  r12, r8
    mov  r1, r11
    uxth r1, r1
    lsls r1, r1, #3
.Lfirst:
    ADDRESS_TO r1, INDEX_22_R0, lsls r0, r0, #3
    CD_LOW
    WRITE r0, mov r2, r11
    CD_HIGH
    mov  r3, r12
    uxth r0, r2
    cmp  r0, #ROWS - 1
    beq  1f
    adds r3, r3, #ITERATIONS
    b    .Lpixels
1:  ldr  r0, [sp, #S_LASTROW]
    mov  r11, r0
    movs r1, #220
    lsls r1, r1, #2
    adds r0, r0, r1
    mov  r12, r0
    b    .Llastpixel
    .size crossfadeRowAddress, . - crossfadeRowAddress

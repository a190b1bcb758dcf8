@ The 48 MHz set-up: IRC through the PLL (x4), then SysTick at 1 ms.
@ RESULTS+0 polls of SYSPLLSTAT until the PLL locked, +4 SysTick exceptions
    .include "snippet.inc"
    VECTORS systick=on_tick

    .equ PDRUNCFG,     0x40048238
    .equ SYSPLLCTRL,   0x40048008
    .equ SYSPLLSTAT,   0x4004800C
    .equ SYSPLLCLKSEL, 0x40048040
    .equ SYSPLLCLKUEN, 0x40048044
    .equ MAINCLKSEL,   0x40048070
    .equ MAINCLKUEN,   0x40048074
    .equ SYSAHBCLKDIV, 0x40048078

    .thumb_func
reset:
    movs r1, #0
    STORE r1, 4
    ldr r0, =SYSPLLCLKSEL
    str r1, [r0]                @ the IRC
    ldr r0, =SYSPLLCLKUEN
    str r1, [r0]
    movs r1, #1
    str r1, [r0]
    ldr r0, =FLASHCFG
    movs r1, #2
    str r1, [r0]
    ldr r0, =SYSPLLCTRL
    movs r1, #0x23              @ M = 4, P = 2
    str r1, [r0]
    ldr r0, =PDRUNCFG
    ldr r1, [r0]
    movs r2, #0x80
    bics r1, r2                 @ the PLL powered
    str r1, [r0]
    ldr r0, =SYSPLLSTAT
    movs r2, #0
lock:
    adds r2, #1
    ldr r1, [r0]
    lsrs r1, r1, #1
    bcc lock
    STORE r2, 0
    ldr r0, =SYSAHBCLKDIV
    movs r1, #1
    str r1, [r0]
    ldr r0, =MAINCLKSEL
    movs r1, #3
    str r1, [r0]
    ldr r0, =MAINCLKUEN
    movs r1, #0
    str r1, [r0]
    movs r1, #1
    str r1, [r0]
    bl crossfade_pass_end
    ldr r0, =SYST_RVR
    ldr r1, =47999
    str r1, [r0]
    ldr r0, =SYST_CVR
    str r1, [r0]
    ldr r0, =SYST_CSR
    movs r1, #7
    str r1, [r0]
loop:
    bl crossfade_pass_end
    b loop

    .thumb_func
on_tick:
    ldr r0, =RESULTS + 4
    ldr r1, [r0]
    adds r1, #1
    str r1, [r0]
    bx lr

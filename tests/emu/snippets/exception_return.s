@ Exception entry and return to thread mode: the handler clobbers r0-r3,
@ r12 and the flags, the thread finds them as they were. The stack pointer
@ is not 8-byte aligned when the exception comes, so the frame is padded.
@ RESULTS+0..+28 r0-r3, r12, lr, sp, flags (APSR) of the thread afterwards
@ RESULTS+32 IPSR in the thread afterwards
@ RESULTS+64 exceptions taken, +68 LR in the handler, +72 IPSR in the
@ handler, +76 stacked xPSR, +80 SP in the handler
    .include "snippet.inc"
    VECTORS systick=on_tick

    .thumb_func
reset:
    movs r1, #0
    STORE r1, 64
    ldr r0, =SYST_RVR
    movs r1, #99
    str r1, [r0]
    ldr r0, =SYST_CVR
    str r1, [r0]
    ldr r0, =SYST_CSR
    movs r1, #7
    str r1, [r0]
    sub sp, #4
    ldr r0, =0x11111111
    ldr r1, =0x22222222
    ldr r2, =0x33333333
    ldr r3, =0x44444444
    ldr r4, =0x55555555
    mov r12, r4
    ldr r4, =0x66666666
    mov lr, r4
    movs r6, #0
    subs r6, #1                 @ N set, Z and C clear
    @ Blocks that change no register or flag, for longer than a SysTick period.
    .rept 60
    b 1f
1:
    .endr
    mrs r6, apsr
    STORE r0, 0
    STORE r1, 4
    STORE r2, 8
    STORE r3, 12
    mov r5, r12
    STORE r5, 16
    mov r5, lr
    STORE r5, 20
    mov r5, sp
    STORE r5, 24
    STORE r6, 28
    mrs r5, ipsr
    STORE r5, 32
    ldr r0, =SYST_CSR
    movs r1, #0
    str r1, [r0]
    bl crossfade_pass_end
    b .

    .thumb_func
on_tick:
    ldr r0, =RESULTS + 64
    ldr r1, [r0]
    adds r1, #1
    str r1, [r0]
    mov r1, lr
    str r1, [r0, #4]
    mrs r1, ipsr
    str r1, [r0, #8]
    ldr r1, [sp, #28]
    str r1, [r0, #12]
    mov r1, sp
    str r1, [r0, #16]
    movs r1, #0
    movs r2, #0
    movs r3, #0
    mov r12, r1
    cmp r1, #0                  @ Z and C set, N clear: other flags than the thread's
    movs r0, #0
    bx lr

@ Priorities: SysTick at 0x80; in its handler IRQ 0 (priority 0x00) and
@ IRQ 1 (0xC0) are pended. IRQ 0 preempts at once (nested, EXC_RETURN to
@ handler mode); IRQ 1 waits until SysTick returns (EXC_RETURN to thread).
@ RESULTS+0 events logged, +4 LR in IRQ 0, +8 LR in IRQ 1, +12 IPSR in IRQ 0,
@ RESULTS+16.. events: 1 SysTick starts, 2 IRQ 0, 3 SysTick ends, 4 IRQ 1
    .include "snippet.inc"
    VECTORS systick=on_tick, pin0=on_irq0, pin1=on_irq1

    .thumb_func
reset:
    movs r1, #0
    STORE r1, 0
    ldr r0, =SCB_SHPR3
    ldr r1, =0x80000000
    str r1, [r0]
    ldr r0, =NVIC_IPR0
    ldr r1, =0x0000C000
    str r1, [r0]
    ldr r0, =NVIC_ISER
    movs r1, #3
    str r1, [r0]
    ldr r0, =SYST_RVR
    ldr r1, =999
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
    LOG 1
    ldr r0, =SYST_CSR
    movs r1, #0
    str r1, [r0]                @ once
    ldr r0, =NVIC_ISPR
    movs r1, #3
    str r1, [r0]
    b 1f                        @ exceptions are taken between blocks
1:  b 2f
2:  LOG 3
    bx lr

    .thumb_func
on_irq0:
    LOG 2
    mov r1, lr
    str r1, [r0, #4]
    mrs r1, ipsr
    str r1, [r0, #12]
    bx lr

    .thumb_func
on_irq1:
    LOG 4
    mov r1, lr
    str r1, [r0, #8]
    bx lr

@ A word load from an odd address: HardFault, with the faulting
@ instruction's address as the stacked PC. A second fault inside the
@ handler locks the core up.
@ RESULTS+0 stacked PC, +4 IPSR in the handler, +8 LR in the handler
    .include "snippet.inc"
    VECTORS hardfault=on_fault

    .thumb_func
reset:
    ldr r1, =0x10000001
    .global fault_here
fault_here:
    ldr r0, [r1]
    b .

    .thumb_func
on_fault:
    ldr r0, [sp, #24]
    ldr r1, =RESULTS
    str r0, [r1]
    mrs r2, ipsr
    str r2, [r1, #4]
    mov r2, lr
    str r2, [r1, #8]
    bl crossfade_pass_end
    ldr r1, =0x10000002
    ldr r0, [r1]
    b .

@ Bus faults: a load from an address with no memory and a store to flash.
@ Each is a HardFault whose handler notes the stacked PC and returns past
@ the faulting instruction.
@ RESULTS+0 faults, RESULTS+4.. their stacked PCs
    .include "snippet.inc"
    VECTORS hardfault=on_fault

    .thumb_func
reset:
    movs r0, #0
    STORE r0, 0
    ldr r1, =0x30000000
    .global bus_load
bus_load:
    ldr r0, [r1]
    ldr r2, =0x100
    .global flash_store
flash_store:
    str r0, [r2]
    bl crossfade_pass_end
    b .

    .thumb_func
on_fault:
    ldr r0, =RESULTS
    ldr r1, [r0]
    adds r1, #1
    str r1, [r0]
    lsls r1, r1, #2
    ldr r2, [sp, #24]
    str r2, [r0, r1]
    adds r2, #2                 @ past the 16-bit instruction
    str r2, [sp, #24]
    bx lr

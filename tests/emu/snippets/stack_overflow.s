@ Unbounded pushes: the stack runs off the start of RAM.
    .macro RUNAWAY
    ldr r0, =0x10000100
    mov sp, r0
1:  push {r0-r7}
    b 1b
    .ltorg
    .endm
    .include "runaway.inc"

@ An endless loop that never ends a second pass.
    .macro RUNAWAY
1:  adds r0, #1
    b 1b
    .endm
    .include "runaway.inc"

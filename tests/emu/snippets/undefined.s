@ An undefined instruction (UDF #0).
    .macro RUNAWAY
    .short 0xDE00
    .endm
    .include "runaway.inc"

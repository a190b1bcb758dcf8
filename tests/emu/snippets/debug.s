@ A loop for the debugger's tests: counts in r0, stores the count to
@ RESULTS+0 and loads RESULTS+4 each time round, and ends a pass every
@ eighth count. A breakpoint, a watchpoint or a step must stop it before
@ the instruction, leaving the counts consistent.
@ RESULTS+0 the count, +4 read each time, +8 passes seen by the program
    .include "snippet.inc"
    VECTORS

    .thumb_func
reset:
    movs r0, #0
    ldr r2, =RESULTS
    movs r4, #0
loop:
    .global bump
bump:
    adds r0, #1
    adds r0, #1
    .global store_count
store_count:
    str r0, [r2]
    .global load_other
load_other:
    ldr r3, [r2, #4]
    movs r1, #15
    tst r1, r0
    bne loop
    adds r4, #1
    str r4, [r2, #8]
    bl crossfade_pass_end
    b loop

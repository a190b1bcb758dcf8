@ Touches 4000 distinct pages of peripheral space where nothing is modelled
@ (a read and a write on each, 65 KB apart), then ends a pass.
    .include "snippet.inc"
    VECTORS

    .thumb_func
reset:
    ldr r0, =0x40100000
    ldr r1, =0x10400
    ldr r2, =4000
touch:
    ldr r3, [r0]
    str r2, [r0, #4]
    adds r0, r0, r1
    subs r2, #1
    bne touch
    bl crossfade_pass_end
    b .

@ Endless loop of branches: taken and not taken, a call with BL and the
@ return with MOV PC, LR.
        .text
loop:   subs    r0, r0, #1
        bne     skip
        mov     r0, #3
skip:   beq     loop
        bl      leaf
        b       loop
leaf:   add     r1, r1, #1
        mov     pc, lr

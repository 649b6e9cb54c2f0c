@ Endless loop of data-processing instructions in the three operand forms,
@ with and without flags and conditions, closed by a branch.
        .text
loop:   add     r1, r1, #0x100
        adds    r2, r2, r1, lsl #3
        eor     r3, r3, r2, ror #7
        subs    r4, r3, r1, lsr r5
        movcs   r5, r4, asr #2
        orrcc   r6, r6, r4
        and     r5, r5, #31
        cmp     r6, r3, lsl r5
        bicne   r7, r7, r6
        b       loop

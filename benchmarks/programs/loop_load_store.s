@ Endless loop of word and byte loads and stores, immediate and register
@ offsets, pre- and post-indexed, over a small buffer at 0x10000.
        .text
        mov     r8, #0x10000
        mov     r9, #12
loop:   mov     r1, r8
        ldr     r2, [r1, #4]
        str     r2, [r1], #4
        ldrb    r3, [r1, r9]
        strb    r3, [r1, #1]!
        ldr     r4, [r8, r9, lsl #2]
        str     r4, [r8, -r9]
        b       loop

@ Endless loop of loads, stores and ALU operations over a processor's own
@ area, whose address it finds in R0 (set for each processor before the
@ start): 64 words rewritten each round, and every 8th round (about 3100
@ instructions) the round count stored in the area's word at 0x3FC.
        .text
        mov     r10, #0
round:  mov     r1, r0
        mov     r2, #64
word:   ldr     r3, [r1]
        add     r3, r3, r2
        eor     r4, r3, r3, ror #13
        str     r4, [r1], #4
        subs    r2, r2, #1
        bne     word
        add     r10, r10, #1
        tst     r10, #7
        streq   r10, [r0, #0x3FC]
        b       round

@ Multiplies: REPEATS x 65536 iterations of MUL and MLA, with and without
@ S, on multipliers of every size (the loop counter, linear congruential
@ generators, products of products), N and Z of MULS and MLAS consumed by
@ conditional instructions, and a 3x3 matrix times a vector by MLA. C after
@ a multiply is left alone: ARM2 leaves it meaningless. The checksum folds
@ the generators and the vector.

        .equ    AREA_SIZE, 0x1000
        .include "platform.inc"
        .include "repeats.inc"

        kernel_entry
        ldr     r1, =0x12345678                 @ generator 1
        ldr     r2, =0x87654321                 @ generator 2
        ldr     r3, =69069                      @ its multiplier
        ldr     r4, =1664525                    @ generator 2's multiplier
        mov     r6, #1                          @ the vector: r6, r7, r8
        mov     r7, #2
        mov     r8, #3
        mov     r0, #0
        ldr     r10, =REPEATS                   @ the round count, kept in the area
        str     r10, [r12]
outer:  mov     r10, #0x10000
inner:
        mla     r1, r3, r1, r10                 @ r1 := 69069 r1 + i
        mla     r2, r4, r2, r3                  @ r2 := 1664525 r2 + 69069
        mul     r9, r1, r2
        muls    r11, r10, r9                    @ small by large
        addmi   r0, r0, r11
        subpl   r0, r0, r11, lsr #7
        mul     r11, r9, r10                    @ large by small
        eor     r0, r0, r11
        mov     r11, r2, lsr #24                @ multipliers of 8, 16 and 24 bits
        mla     r0, r1, r11, r0
        mov     r11, r2, lsr #16
        mla     r0, r11, r1, r0
        mov     r11, r1, lsr #8
        mlas    r9, r11, r2, r9
        orreq   r0, r0, #1
        eormi   r0, r0, r9
        @ The vector (r6, r7, r8) times the matrix of r1, r2, r9 and their
        @ rotations, its rows summed by MLA.
        mul     r11, r1, r6
        mla     r11, r2, r7, r11
        mla     r11, r9, r8, r11
        mov     r5, r1, ror #11
        mul     r14, r5, r6
        mov     r5, r2, ror #7
        mla     r14, r5, r7, r14
        mov     r5, r9, ror #3
        mla     r14, r5, r8, r14
        mov     r5, r1, ror #19
        muls    r8, r5, r8
        mov     r5, r2, ror #23
        mlas    r8, r5, r7, r8
        addne   r8, r8, r6
        mov     r6, r11
        mov     r7, r14
        subs    r10, r10, #1
        bne     inner
        add     r0, r0, r6
        eor     r0, r0, r7, ror #9
        add     r0, r0, r8, ror #17
        eor     r0, r0, r1
        add     r0, r0, r2
        ldr     r10, [r12]
        subs    r10, r10, #1
        str     r10, [r12]
        bne     outer
        kernel_exit

@ Single loads and stores: REPEATS times a 64 KB buffer A is read word by
@ word with post-indexed write-back (LDR Rd, [Rn], #4), a byte of each word
@ is read back at a negative offset, and the mixed word is written to
@ buffer B with pre-indexed write-back (STR Rd, [Rn, #4]!) and one of its
@ bytes replaced (STRB); then B is read from the top down a byte at a time
@ with pre-indexed write-back (LDRB Rd, [Rn, #-1]!), byte pairs are mixed
@ and stored back to A from the top (STRB, pre-indexed) and, every fourth
@ byte, read again with a register offset and post-indexed register
@ write-back. The data changes every round. The checksum sums the loaded
@ values and the words of A at the end.

        .equ    BUFFER_SIZE, 0x10000
        .equ    AREA_SIZE, 2 * BUFFER_SIZE
        .include "platform.inc"
        .include "repeats.inc"

        kernel_entry
        @ Fill A (at R12) with a xorshift sequence.
        ldr     r4, =0x2545F491
        mov     r1, r12
        add     r2, r12, #BUFFER_SIZE
fill:   eor     r4, r4, r4, lsl #13
        eor     r4, r4, r4, lsr #17
        eor     r4, r4, r4, lsl #5
        str     r4, [r1], #4
        cmp     r1, r2
        blo     fill
        mov     r0, #0
        mov     r6, #4                          @ a register offset
        ldr     r14, =REPEATS
repeat:
        @ A to B, ascending, words.
        mov     r1, r12
        add     r2, r12, #BUFFER_SIZE
        sub     r2, r2, #4                      @ B, less the first step
        add     r11, r12, #BUFFER_SIZE          @ end of A
up:     ldr     r3, [r1], #4
        ldrb    r4, [r1, #-2]                   @ byte 2 of the word just read
        add     r3, r3, r4, lsl #24
        add     r0, r0, r3
        str     r3, [r2, #4]!
        strb    r4, [r2, #1]
        ldr     r5, [r1], #4
        ldrb    r4, [r1, #-4]
        eor     r5, r5, r4, lsl #16
        str     r5, [r2, #4]!
        add     r0, r0, r5, ror #5
        cmp     r1, r11
        blo     up
        @ B to A, descending, bytes.
        add     r1, r12, #2 * BUFFER_SIZE       @ end of B
        add     r2, r12, #BUFFER_SIZE           @ end of A
        mov     r11, r2                         @ start of B
down:   ldrb    r3, [r1, #-1]!
        ldrb    r4, [r1, #-1]!
        eor     r3, r3, r4
        add     r4, r4, r3
        strb    r3, [r2, #-1]!
        strb    r4, [r2, #-1]!
        ldrb    r5, [r1, #-1]!
        ldrb    r7, [r1, #-1]!
        add     r0, r0, r3
        add     r0, r0, r7, lsl #8
        strb    r5, [r2, #-1]!
        strb    r7, [r2, #-1]!
        ldr     r8, [r2, r6]                    @ the word written the time before
        add     r0, r0, r8
        ldr     r8, [r1], -r6                   @ post-indexed by a register, down
        eor     r0, r0, r8
        add     r1, r1, r6
        cmp     r1, r11
        bhi     down
        subs    r14, r14, #1
        bne     repeat
        @ Sum A.
        mov     r1, r12
        add     r2, r12, #BUFFER_SIZE
sum:    ldr     r3, [r1], #4
        add     r0, r0, r3
        cmp     r1, r2
        blo     sum
        kernel_exit

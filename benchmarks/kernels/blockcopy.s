@ Block copy: REPEATS times, a 64 KB buffer is copied to a second one with
@ LDMIA/STMIA of eight registers and back again from the top with
@ LDMDB/STMDB, and its first word is changed so that every round moves new
@ data. The checksum is the sum of the words of the buffer at the end.

        .equ    BUFFER_SIZE, 0x10000
        .equ    AREA_SIZE, 2 * BUFFER_SIZE
        .include "platform.inc"
        .include "repeats.inc"

        kernel_entry
        @ Fill buffer A (at R12) with word i = i x 0x9E3779B9.
        mov     r1, r12
        add     r2, r12, #BUFFER_SIZE
        ldr     r4, =0x9E3779B9
        mov     r3, #0
fill:   str     r3, [r1], #4
        add     r3, r3, r4
        cmp     r1, r2
        blo     fill
        ldr     r11, =REPEATS
repeat:
        @ A to B, ascending.
        mov     r1, r12
        add     r2, r12, #BUFFER_SIZE
        mov     r14, r2                         @ end of A
up:     ldmia   r1!, {r3-r10}
        stmia   r2!, {r3-r10}
        cmp     r1, r14
        blo     up
        @ B to A, descending from the top.
        add     r1, r12, #2 * BUFFER_SIZE
        add     r2, r12, #BUFFER_SIZE
        mov     r14, r2                         @ start of B
down:   ldmdb   r1!, {r3-r10}
        stmdb   r2!, {r3-r10}
        cmp     r1, r14
        bhi     down
        ldr     r3, [r12]
        add     r3, r3, r11
        str     r3, [r12]
        subs    r11, r11, #1
        bne     repeat
        @ Sum buffer A.
        mov     r0, #0
        mov     r1, r12
        add     r2, r12, #BUFFER_SIZE
sum:    ldmia   r1!, {r3-r10}
        add     r0, r0, r3
        add     r0, r0, r4
        add     r0, r0, r5
        add     r0, r0, r6
        add     r0, r0, r7
        add     r0, r0, r8
        add     r0, r0, r9
        add     r0, r0, r10
        cmp     r1, r2
        blo     sum
        kernel_exit

@ Code one processor writes while another runs it: two processors, REPEATS
@ rounds. The runner goes round a loop whose first instruction, a MOV R6 of
@ an immediate, the writer rewrites; once it sees a new value it answers
@ with that value in a shared word, and the writer writes the next one
@ (the low byte of the round's number, so that each differs from the one
@ before). Both fold every value into the checksum, so both halt with the
@ same one. The processor of the lower data area writes; the loop runs from
@ the runner's area. Only for a machine of two processors.

        .equ    AREA_SIZE, 0x1000
        .include "platform.inc"
        .include "repeats.inc"
        .equ    LOOP_ADDRESS, 0x4200            @ where the runner's loop is, 0 until copied
        .equ    ANSWER_ADDRESS, 0x4240          @ the last value the runner saw

        kernel_entry
        @ Wait for both processors' claims; the lower one writes.
        ldr     r8, =CLAIMS_ADDRESS
1:      mov     r3, #0                          @ claims seen
        mov     r6, #-1                         @ the lowest slot claimed
        mov     r1, #AREA_SLOTS - 1
2:      ldr     r4, [r8, r1, lsl #2]
        teq     r4, #0
        addne   r3, r3, #1
        movne   r6, r1
        subs    r1, r1, #1
        bpl     2b
        cmp     r3, #2
        blo     1b
        ldr     r9, =LOOP_ADDRESS
        ldr     r10, =ANSWER_ADDRESS
        mov     r0, #0
        ldr     r11, =REPEATS
        cmp     r6, r2
        beq     writer

        @ The runner: the loop into its area, then round it.
        ldr     r1, =loop
        ldr     r2, =loop_end
        mov     r3, r12
3:      ldr     r4, [r1], #4
        str     r4, [r3], #4
        cmp     r1, r2
        blo     3b
        mov     r7, #0                          @ the value seen last: the loop's own
        str     r12, [r9]
        swi     OS_ReadMonotonicTime            @ a barrier: the loop is in memory before it runs
        mov     lr, pc
        mov     pc, r12
        kernel_exit

writer: ldr     r5, =0xE3A06000                 @ MOV R6, #0
4:      ldr     r7, [r9]
        teq     r7, #0
        beq     4b                              @ the runner has not copied its loop yet
        mov     r4, #0                          @ the round
5:      add     r4, r4, #1
        and     r6, r4, #0xFF
        orr     r3, r5, r6
        str     r3, [r7]
6:      ldr     r3, [r10]
        cmp     r3, r6
        bne     6b                              @ not seen yet
        add     r0, r6, r0, ror #5
        subs    r11, r11, #1
        bne     5b
        kernel_exit

@ Run from the runner's area: nothing in it refers to its own address.
loop:   mov     r6, #0                          @ rewritten by the writer
        cmp     r6, r7
        beq     loop                            @ no new value yet
        mov     r7, r6
        str     r6, [r10]
        add     r0, r6, r0, ror #5
        subs    r11, r11, #1
        bne     loop
        mov     pc, lr
loop_end:

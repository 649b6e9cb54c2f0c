@ Deep call chains: REPEATS x 4096 times a recursion 48 calls deep, each
@ level a frame pushed with STMFD and popped into PC with LDMFD SP!, and a
@ chain of six different functions below it, calling each other by BL, with
@ leaves that return with MOV PC, LR, some called conditionally (BLNE) and
@ one through a register (MOV LR, PC; MOV PC, Rn). Nothing reads LR as data
@ and no return restores the flags, so the results are the same in 26-bit
@ and 32-bit mode. The checksum folds the accumulators.

        .equ    DEPTH, 48
        .equ    AREA_SIZE, 0x1000               @ the stack
        .include "platform.inc"
        .include "repeats.inc"

        kernel_entry
        mov     r1, #0                          @ accumulators
        mov     r2, #0
        mov     r3, #1
        ldr     r8, =leaf_c                     @ called through a register
        ldr     r11, =REPEATS
outer:  mov     r10, #0x1000
inner:  mov     r0, #DEPTH
        bl      descend
        subs    r10, r10, #1
        bne     inner
        subs    r11, r11, #1
        bne     outer
        add     r0, r1, r2, ror #7
        eor     r0, r0, r3
        kernel_exit

@ R0 levels down and back; at each level the chain below is called once
@ on the way back up. Keeps R4 and up.
descend:
        stmfd   sp!, {r4, r5, lr}
        mov     r4, r0
        eor     r1, r1, r4, ror #5
        subs    r0, r0, #1
        blne    descend
        mov     r0, r4
        bl      chain1
        add     r1, r1, r4
        ldmfd   sp!, {r4, r5, pc}

        .macro  link n, next
chain\n:
        stmfd   sp!, {r4, lr}
        add     r4, r0, #\n
        add     r2, r2, r4
        bl      leaf_a
        bl      \next
        eor     r3, r3, r4, lsl #\n
        ldmfd   sp!, {r4, pc}
        .endm

        link    1, chain2
        link    2, chain3
        link    3, chain4
        link    4, chain5
        link    5, chain6
chain6: stmfd   sp!, {r4, r6, r7, lr}
        and     r4, r2, #3
        teq     r4, #0
        blne    leaf_b                          @ three times in four
        mov     lr, pc                          @ LR := the instruction after the next
        mov     pc, r8
        ldmfd   sp!, {r4, r6, r7, pc}

leaf_a: add     r1, r1, r2
        mov     pc, lr
leaf_b: eor     r2, r2, r1, lsr #3
        add     r3, r3, #1
        mov     pc, lr
leaf_c: sub     r3, r3, r1, ror #11
        mov     pc, lr

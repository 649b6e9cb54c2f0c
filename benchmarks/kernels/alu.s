@ ALU kernel: every data-processing operand form (rotated immediates,
@ immediate shifts of each type including RRX and the shifts by 32, register
@ shifts by 0 to 63), all sixteen opcodes, flags set by arithmetic, logical
@ and test operations and consumed by conditional instructions of every
@ condition, plus MLA. REPEATS x 65536 iterations; the checksum folds the
@ working registers in each iteration. Nothing reads or writes R15 as data, so
@ the results are the same in 26-bit and 32-bit mode.

        .equ    AREA_SIZE, 0x1000
        .include "platform.inc"
        .include "repeats.inc"

        kernel_entry
        ldr     r1, =0x12345678
        ldr     r2, =0x9ABCDEF0
        ldr     r3, =0x0F1E2D3C
        ldr     r4, =0x4B5A6978
        ldr     r5, =0x8796A5B4
        ldr     r6, =0xC3D2E1F0
        ldr     r7, =0x13579BDF
        ldr     r8, =0x2468ACE0
        ldr     r9, =0x55AA33CC
        mov     r0, #0
        ldr     r14, =REPEATS
outer:  mov     r10, #0x10000
inner:
        @ Rotated immediates, all sixteen opcodes.
        and     r3, r1, #0xFF0
        eor     r4, r2, #0x8F000000
        sub     r5, r3, #0x11
        rsb     r6, r4, #0x2A00
        adds    r1, r1, #0x4B0000               @ C and V from an addition
        adc     r2, r2, #0x7F
        sbcs    r7, r5, #0x3C                   @ C and V from a subtraction with borrow
        rsc     r8, r6, #0xC3
        tst     r7, #0x100
        orrne   r9, r9, #0x40
        teq     r8, #0x80000000                 @ N and Z; C from the rotated immediate
        bicmi   r9, r9, #0x3
        cmp     r5, #0x400
        movhi   r3, #0x55
        movls   r3, #0xAA00
        cmn     r6, #0x1000
        mvnlt   r4, #0xF00
        mvnge   r4, r4
        @ Immediate shifts of every type.
        add     r1, r1, r2, lsl #3
        eors    r2, r2, r3, lsr #5              @ C from the shifter
        addcs   r3, r3, r4, asr #2
        subcc   r3, r3, r4, ror #11
        movs    r5, r5, rrx                     @ C into bit 31, bit 0 into C
        adccc   r6, r6, r1, lsl #1
        sbcs    r7, r7, r9, lsr #32             @ op2 0
        movs    r8, r6, asr #32                 @ all sign bits, C = sign
        rsbpl   r8, r8, r7, asr #7
        eormi   r8, r8, r7, lsl #13
        teq     r1, r2, ror #1
        addeq   r9, r9, #1
        subne   r9, r9, r8, lsr #9
        cmp     r3, r4, asr #3
        orrgt   r5, r5, r1, lsr #28
        bicle   r5, r5, r2, lsl #30
        @ Register shifts by 0 to 63: below, at and above 32.
        and     r11, r10, #63
        add     r1, r1, r9, lsl r11
        eor     r2, r2, r8, lsr r11
        subs    r3, r3, r7, asr r11
        rscvs   r4, r4, r6, ror r11
        orrvc   r4, r4, r6, lsl r11
        adds    r5, r1, r5, ror r11
        movvs   r6, r2, asr r11
        cmn     r5, r3, lsr r11
        eorlt   r6, r6, #0x10000
        adcge   r7, r7, r2, lsl r11
        mla     r8, r1, r2, r3
        @ Fold the state into the checksum.
        add     r0, r0, r1
        eor     r0, r0, r2, ror #3
        add     r0, r0, r5
        eor     r0, r0, r9
        subs    r10, r10, #1
        bne     inner
        subs    r14, r14, #1
        bne     outer
        kernel_exit

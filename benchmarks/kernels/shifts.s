@ Register-specified shifts: REPEATS x 65536 iterations of LSL, LSR, ASR and
@ ROR by a register whose bottom byte runs through every amount, 0, 1 to
@ 31, 32 and 33 to 255, in two phases (the bits above the bottom byte are
@ set and must be ignored), as operand 2 of arithmetic, logical, move and
@ test operations, with S so that the shifter's carry out (unchanged for 0,
@ the last bit out for 1 to 32, 0 or the sign beyond) feeds ADC, SBC and
@ conditional instructions. The checksum folds the working registers.

        .equ    AREA_SIZE, 0x1000
        .include "platform.inc"
        .include "repeats.inc"

        kernel_entry
        ldr     r1, =0x80000001
        ldr     r2, =0xF0F0A5A5
        ldr     r3, =0x7FFFFFFF
        ldr     r4, =0x13579BDF
        ldr     r5, =0xC6A4A793
        mov     r0, #0
        cmp     r0, #1                          @ the first carry in: clear
        ldr     r14, =REPEATS
outer:  mov     r10, #0x10000
inner:
        eor     r11, r10, r10, lsl #20          @ amount: the counter's bottom byte, high bits set
        rsb     r9, r10, r10, lsl #3            @ a second amount: 7 x the counter
        movs    r6, r1, lsl r11
        adc     r0, r0, r6
        movs    r6, r2, lsr r11
        adc     r0, r0, r6, ror #3
        movs    r6, r5, asr r11
        sbc     r0, r0, r6
        movs    r6, r4, ror r11
        adcs    r0, r0, r6
        addcs   r1, r1, #1
        eors    r7, r3, r5, asr r9
        orrcs   r2, r2, r7, lsl r11
        biccc   r2, r2, r7, lsr r9
        adds    r3, r3, r4, ror r9
        subvs   r3, r3, r1, lsr r11
        ands    r7, r5, r2, lsl r9
        rsbcs   r4, r4, r7
        eorcc   r4, r4, r1, asr r11
        tst     r2, r3, ror r11
        addne   r5, r5, r4, lsr r9
        subeq   r5, r5, #0x31
        teq     r4, r1, asr r9
        mvnmi   r6, r2, lsl r9
        movpl   r6, r3, ror r9
        cmp     r6, r5, lsr r11
        adchi   r1, r1, r6, asr r9
        sbcls   r1, r1, r6, ror r11
        cmn     r2, r4, lsl r11
        rscvc   r7, r6, r1, lsr r9
        adcvs   r7, r6, r3, asr r11
        add     r0, r0, r7
        eor     r0, r0, r1, ror #11
        add     r0, r0, r2
        eor     r0, r0, r3, ror #21
        add     r0, r0, r4
        eor     r0, r0, r5
        subs    r10, r10, #1
        bne     inner
        subs    r14, r14, #1
        bne     outer
        kernel_exit

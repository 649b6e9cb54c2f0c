@ Bit-serial CRC: REPEATS x 65536 words from a xorshift generator, each fed
@ into a reflected CRC-32 one bit at a time (MOVS Rd, Rd, LSR #1 puts the
@ bit shifted out in C, EORCS applies the polynomial) and into a CRC-32 of
@ the other bit order (ADDS Rd, Rd, Rd puts the top bit in C). Both CRCs
@ and the words are summed into a 96-bit total by an ADDS/ADCS/ADC carry
@ chain, and conditionally executed data processing folds comparisons of
@ them into a fourth register. The checksum folds the CRCs and the total.

        .equ    AREA_SIZE, 0x1000
        .include "platform.inc"
        .include "repeats.inc"

        kernel_entry
        mvn     r0, #0                          @ reflected CRC, all ones
        mvn     r1, #0                          @ forward CRC, all ones
        ldr     r4, =0x2545F491                 @ xorshift state, never 0
        ldr     r6, =0xEDB88320                 @ reflected polynomial
        ldr     r7, =0x04C11DB7                 @ forward polynomial
        mov     r8, #0                          @ the 96-bit total: r8, r9, r10
        mov     r9, #0
        mov     r10, #0
        mov     r11, #0                         @ folded comparisons
        ldr     r14, =REPEATS
outer:  mov     r5, #0x10000
inner:
        eor     r4, r4, r4, lsl #13
        eor     r4, r4, r4, lsr #17
        eor     r4, r4, r4, lsl #5
        eor     r0, r0, r4
        .rept   32
        movs    r0, r0, lsr #1                  @ C: the bit shifted out
        eorcs   r0, r0, r6
        .endr
        eor     r1, r1, r4
        .rept   32
        adds    r1, r1, r1                      @ C: the top bit shifted out
        eorcs   r1, r1, r7
        .endr
        adds    r8, r8, r0
        adcs    r9, r9, r1
        adc     r10, r10, #0
        adds    r8, r8, r4, lsr #16
        adcs    r9, r9, r4, lsl #16
        adc     r10, r10, r4, lsr #31
        cmp     r0, r1
        addhi   r11, r11, r0, lsr #3
        subls   r11, r11, r1, ror #5
        tst     r4, #0x100
        eorne   r11, r11, r4
        rsbeq   r11, r11, #0
        teq     r0, r4, lsl #1                  @ N, Z and C from the shifter
        adccs   r11, r11, #1
        orrmi   r11, r11, #0x80000000
        bicpl   r11, r11, #0x40000000
        subs    r5, r5, #1
        bne     inner
        subs    r14, r14, #1
        bne     outer
        eor     r0, r0, r1, ror #16
        add     r0, r0, r8
        eor     r0, r0, r9, ror #8
        add     r0, r0, r10
        eor     r0, r0, r11
        kernel_exit

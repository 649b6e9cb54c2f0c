@ A switch: REPEATS x 65536 times a xorshift generator picks one of 16
@ selector values, and LDR PC, [PC, Rn, LSL #2] jumps through a table of 13
@ cases (the other three go to the default by the bounds check's
@ condition). Every case changes the state differently and branches back
@ to the loop. The checksum folds the state; it is the same however PC is
@ read elsewhere, since only the table jump and its labels use it.

        .equ    AREA_SIZE, 0x1000
        .include "platform.inc"
        .include "repeats.inc"

        kernel_entry
        ldr     r4, =0x2545F491                 @ xorshift state, never 0
        mov     r0, #0
        mov     r1, #1
        mov     r2, #2
        mov     r5, #0                          @ cases taken, one count per byte lane
        ldr     r14, =REPEATS
outer:  mov     r10, #0x10000
next:   subs    r10, r10, #1
        beq     round
        eor     r4, r4, r4, lsl #13
        eor     r4, r4, r4, lsr #17
        eor     r4, r4, r4, lsl #5
        mov     r3, r4, lsr #28                 @ 0 to 15
        cmp     r3, #13
        ldrlo   pc, [pc, r3, lsl #2]
        b       default
        .word   case0, case1, case2, case3, case4, case5, case6
        .word   case7, case8, case9, case10, case11, case12
round:  subs    r14, r14, #1
        bne     outer
        add     r0, r0, r1
        eor     r0, r0, r2, ror #7
        add     r0, r0, r5
        kernel_exit

case0:  add     r0, r0, r4
        b       next
case1:  eor     r1, r1, r4, ror #3
        add     r5, r5, #1
        b       next
case2:  sub     r2, r2, r0
        b       next
case3:  add     r0, r0, r1, lsl #2
        eor     r2, r2, r0
        b       next
case4:  rsb     r1, r1, r2
        add     r5, r5, #0x100
        b       next
case5:  orr     r2, r2, r4, lsr #9
        bic     r2, r2, r1
        b       next
case6:  adds    r0, r0, r2
        adc     r1, r1, #0
        b       next
case7:  mvn     r1, r1
        add     r5, r5, #0x10000
        b       next
case8:  eor     r0, r0, r1, ror #13
        b       next
case9:  sub     r1, r1, r4, asr #5
        add     r2, r2, #0x77
        b       next
case10: add     r2, r2, r2, lsl #1
        b       next
case11: eor     r0, r0, r2
        add     r5, r5, #0x1000000
        b       next
case12: sub     r0, r0, r1
        add     r2, r2, r4
        b       next
default:
        eor     r1, r1, r0, lsr #1
        add     r0, r0, #3
        b       next

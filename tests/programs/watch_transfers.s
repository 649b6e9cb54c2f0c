@ A thousand rounds of loads and stores of every kind into `data`: words,
@ bytes, pre- and post-indexed, block transfers, a load from the PC, a
@ store whose condition never holds and one that runs in round 700 only;
@ then halts. The target for watchpoints on each kind of access.
        .include "oscalls.inc"
        .text
        .global start
start:  adr     r9, data        @ +0x00
        mov     r0, #0          @ +0x04
loop:   add     r0, r0, #1      @ +0x08
        str     r0, [r9]        @ +0x0C  writes data+0
        ldr     r1, [r9, #4]    @ +0x10  reads data+4
        strb    r0, [r9, #9]    @ +0x14  writes data+9
        ldrb    r2, [r9, #10]   @ +0x18  reads data+10
        add     r3, r9, #12     @ +0x1C
        str     r0, [r3, #4]!   @ +0x20  writes data+16, r3 = data+16
        ldr     r4, [r3], #4    @ +0x24  reads data+16, r3 = data+20
        ldrb    r5, [r3], #1    @ +0x28  reads data+20
        add     r6, r9, #32     @ +0x2C
        stmia   r6, {r0-r2}     @ +0x30  writes data+32..43
        ldmdb   r6, {r7, r8}    @ +0x34  reads data+24..31
        cmp     r0, #0          @ +0x38
        streq   r0, [r9, #48]   @ +0x3C  never runs
        cmp     r0, #700        @ +0x40
        streq   r0, [r9, #52]   @ +0x44  writes data+52 in round 700
        ldr     r10, literal    @ +0x48  reads data+56, PC-relative
        cmp     r0, #1000       @ +0x4C
        bne     loop            @ +0x50
        swi     OS_Exit         @ +0x54
data:                           @ +0x58
        .word   0x11111111, 0x22222222, 0x33333333, 0x44444444
        .word   0x55555555, 0x66666666, 0x77777777, 0x88888888
        .word   0x99999999, 0xAAAAAAAA, 0xBBBBBBBB, 0xCCCCCCCC
        .word   0xDDDDDDDD, 0xEEEEEEEE
literal:
        .word   0xF0F0F0F0

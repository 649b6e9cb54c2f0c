@ Three hundred rounds of the transfers the translator leaves to the
@ interpreter's handlers: block transfers of the user bank, a store of the
@ PC and a load into it; then halts. The target for watchpoints on them.
        .include "oscalls.inc"
        .text
        .global start
start:  adr     r9, data        @ +0x00
        mov     r0, #0          @ +0x04
loop:   add     r0, r0, #1      @ +0x08
        stmia   r9, {r0, r1}^   @ +0x0C  writes data+0..7
        ldmia   r9, {r2, r3}^   @ +0x10  reads data+0..7
        str     pc, [r9, #8]    @ +0x14  writes data+8
        adr     r8, back        @ +0x18
        str     r8, [r9, #12]   @ +0x1C  writes data+12
        ldr     pc, [r9, #12]   @ +0x20  reads data+12: on at back
back:   cmp     r0, #300        @ +0x24
        bne     loop            @ +0x28
        swi     OS_Exit         @ +0x2C
data:                           @ +0x30
        .word   0x11111111, 0x22222222, 0x33333333, 0x44444444

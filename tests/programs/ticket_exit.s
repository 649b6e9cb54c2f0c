@ Every processor takes a ticket, a key from the machine-wide buffer: the
@ one that takes 'a' calls OS_Exit, any other counts in R1 for ever.
        .include "oscalls.inc"
        .text
start:  swi     OS_ReadC        @ +0x00
        cmp     r0, #'a'        @ +0x04
        bne     spin            @ +0x08
        swi     OS_Exit         @ +0x0C
spin:   add     r1, r1, #1      @ +0x10
        b       spin            @ +0x14

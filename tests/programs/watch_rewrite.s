@ A store that writes the next instruction: a store into the watched word,
@ over a no-op that was there, then halts. The target for a watchpoint hit
@ by code stored just before it runs.
        .include "oscalls.inc"
        .text
        .global start
start:  mov     r9, #0x9000     @ +0x00
        ldr     r1, stored      @ +0x04
        str     r1, [pc, #-4]   @ +0x08  writes +0x0C
        mov     r0, r0          @ +0x0C  becomes str r0, [r9]
        swi     OS_Exit         @ +0x10
stored: str     r0, [r9]        @ +0x14

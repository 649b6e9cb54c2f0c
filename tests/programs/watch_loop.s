@ Counts R0 from 1 to 5 through a variable in memory, then halts: the
@ target for breakpoints, watchpoints and the debugger's end-to-end test.
        .include "oscalls.inc"
        .text
        .global start
start:  mov     r0, #0          @ +0x00
        adr     r1, counter     @ +0x04
loop:   add     r0, r0, #1      @ +0x08
stored: str     r0, [r1]        @ +0x0C
        ldr     r2, [r1]        @ +0x10
        cmp     r0, #5          @ +0x14
        bne     loop            @ +0x18
done:   swi     OS_Exit         @ +0x1C
counter:
        .word   0               @ +0x20

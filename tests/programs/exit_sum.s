@ Adds 1..10 into R0, then halts with OS_Exit.
        .include "oscalls.inc"
        .text
        .org 0x8000 - 0x8000
start:  mov     r0, #0
        mov     r1, #10
loop:   add     r0, r0, r1
        subs    r1, r1, #1
        bne     loop
        swi     OS_Exit

@ Asks OS_Byte 200, a reason the OS does not know, 20480 times (each call
@ is a line of debug output), then halts with OS_Exit.
        .include "oscalls.inc"
        .text
start:  mov     r4, #0x5000
loop:   mov     r0, #200
        mov     r1, #0
        mov     r2, #0
        swi     OS_Byte
        subs    r4, r4, #1
        bne     loop
        swi     OS_Exit

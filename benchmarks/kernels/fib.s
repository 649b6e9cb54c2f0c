@ Recursive calls: REPEATS times a naive recursive Fibonacci of FIB_N, with BL,
@ a full descending stack (STMFD/LDMFD with the return address) and MOV PC, LR
@ at the leaves. The checksum is the sum of the results, REPEATS x fib(32).

        .equ    FIB_N, 32
        .equ    AREA_SIZE, 0x1000               @ the stack
        .include "platform.inc"
        .include "repeats.inc"

        kernel_entry
        mov     r10, #0
        ldr     r11, =REPEATS
repeat: mov     r0, #FIB_N
        bl      fib
        add     r10, r10, r0
        subs    r11, r11, #1
        bne     repeat
        mov     r0, r10
        kernel_exit

@ R0 := fib(R0); keeps R4 and up.
fib:    cmp     r0, #2
        movlo   pc, lr
        stmfd   sp!, {r4, r5, lr}
        mov     r4, r0
        sub     r0, r4, #1
        bl      fib
        mov     r5, r0
        sub     r0, r4, #2
        bl      fib
        add     r0, r0, r5
        ldmfd   sp!, {r4, r5, pc}

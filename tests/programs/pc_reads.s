@ R15 read and written in the middle of straight runs of code: ADD and MOV
@ with the PC as an operand, a store of the PC, and TEQP changing the flags.
@ Ends with R1 = 0x8004, R2 = 0x8014, R3 = 1 and R4 = 0x801C.
        .include "oscalls.inc"
        .text
start:  mov     r0, #0                  @ 0x8000
        add     r1, pc, #0              @ 0x8004: PC + 8
        sub     r1, r1, #8
        mov     r2, pc                  @ 0x800C: PC + 8, USR mode, flags clear
        str     pc, slot                @ 0x8010: PC + 12
        ldr     r4, slot
        teqp    r0, #0x40000000         @ Z set, nothing else
        moveq   r3, #1
        swi     OS_Exit
slot:   .word   0

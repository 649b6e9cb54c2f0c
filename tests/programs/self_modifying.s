@ Code that rewrites itself: a store and a block store each replace the
@ instruction right after them in the same straight run, a loop replaces its
@ own first instruction after the first round, and another one raises its
@ first instruction's immediate every round. Ends with
@ R0 = 100 + 1 + 16 = 117, R3 = 1 and R4 = 1 + 2 + 3 + 4 + 5 = 15.
        .include "oscalls.inc"
        .text
start:  mov     r0, #0
        ldr     r1, new_mov
        str     r1, patched             @ the very next instruction
patched:
        mov     r3, #2                  @ runs as mov r3, #1
        adr     r7, stored
        ldr     r1, new_add100
        stmia   r7, {r1}
stored: add     r0, r0, #0              @ runs as add r0, r0, #100
        mov     r2, #2
loop:   add     r0, r0, #1              @ runs as add r0, r0, #16 from the second round
        ldr     r1, new_add
        str     r1, loop
        subs    r2, r2, #1
        bne     loop
        mov     r4, #0
        mov     r5, #5
grow:   add     r4, r4, #1              @ adds one more every round
        ldr     r6, grow
        add     r6, r6, #1
        str     r6, grow
        subs    r5, r5, #1
        bne     grow
        swi     OS_Exit
new_mov: mov    r3, #1
new_add: add    r0, r0, #16
new_add100: add r0, r0, #100

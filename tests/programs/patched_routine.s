@ A loop that calls a routine which rewrites an instruction further on in
@ itself and runs it in the same call (an ADD of the low byte of 7 times the
@ round): the call's jump is chained to the routine's code, which changes
@ every round. 3072 rounds; ends with R0 = the sum of those bytes, 391680.
        .include "oscalls.inc"
        .text
start:  mov     r0, #0
        mov     r3, #0xC00              @ rounds
        mov     r4, #0
        ldr     r5, template
loop:   add     r4, r4, #7
        bl      routine
        subs    r3, r3, #1
        bne     loop
        swi     OS_Exit
routine:
        and     r6, r4, #0xFF
        orr     r6, r5, r6
        str     r6, patch
        eor     r1, r1, r4
patch:  add     r0, r0, #0
        mov     pc, lr
template:
        add     r0, r0, #0

@ A loop that rewrites one of its own instructions, two ahead of the store,
@ in each of its first 200 rounds (an ADD of the rounds left), and then goes
@ round unchanged, 16384 rounds in all. Ends with R0 = 199 + ... + 0 = 19900
@ and R3 = 0.
        .include "oscalls.inc"
        .text
start:  mov     r0, #0
        mov     r2, #200                @ rounds that rewrite
        mov     r3, #0x4000             @ rounds in all
        ldr     r5, template
loop:   subs    r2, r2, #1
        orrpl   r6, r5, r2              @ ADD R0, R0, #R2 while R2 >= 0
        strpl   r6, patch
        mov     r1, r1
patch:  add     r0, r0, #0
        subs    r3, r3, #1
        bne     loop
        swi     OS_Exit
template:
        add     r0, r0, #0

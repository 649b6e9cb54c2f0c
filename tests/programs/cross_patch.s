@ Two processors: the first (entered at the first word) runs a loop whose
@ first instruction the second (entered at the second word) keeps
@ rewriting, 4096 times, each time as a MOV R6 of the next byte. The runner
@ adds up what the instruction gives over 32768 rounds; what it sees
@ depends on how the two processors' passes interleave.
        .include "oscalls.inc"
        .text
        b       runner
        b       writer
runner: mov     r0, #0
        mov     r3, #0x8000             @ rounds
spin:   mov     r6, #0                  @ rewritten by the writer
        add     r0, r0, r6
        eor     r1, r1, r0, ror #3
        subs    r3, r3, #1
        bne     spin
        swi     OS_Exit
writer: adr     r7, spin
        ldr     r5, template
        mov     r4, #0
        mov     r3, #0x1000             @ rewrites
1:      add     r4, r4, #1
        and     r6, r4, #0xFF
        orr     r6, r5, r6
        str     r6, [r7]
        mov     r2, #5                  @ a pause between two
2:      subs    r2, r2, #1
        bne     2b
        subs    r3, r3, #1
        bne     1b
        swi     OS_Exit
template:
        mov     r6, #0

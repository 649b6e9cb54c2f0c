@ Four processors, each counting in a word of its own, numbered by the order
@ in which they take a ticket (processor 1 first on the deterministic
@ schedule); each count starts at the processor's number - 1 in the top
@ byte, so that no two are ever equal. Processor 2 checks before each count
@ that its word still holds its last count, and stops at `failure` when it
@ does not; processor 3 has a bug: from its round StrayRound on it computes
@ its word's address one word too low and counts into processor 2's word
@ instead. The target for going back in GDB from the failure to the stray
@ store.
        .include "oscalls.inc"
        .equ    StrayRound, 1000
        .text
        .global start
start:  adr     r1, ticket
        ldr     r0, [r1]
        add     r2, r0, #1
        str     r2, [r1]                @ R0: this processor's number - 1
        adr     r4, variable1
        add     r4, r4, r0, lsl #2      @ R4: its own word
        mov     r3, r0, lsl #24         @ R3: its count
        cmp     r0, #1
        beq     checker
        cmp     r0, #2
        beq     writer

count:  add     r3, r3, #1              @ processors 1 and 4
        str     r3, [r4]
        b       count

checker:
        str     r3, [r4]                @ processor 2
check:  ldr     r5, [r4]
        cmp     r5, r3
        bne     failure
        add     r3, r3, #1
        str     r3, [r4]
        b       check
failure:
        b       failure

writer: add     r8, r3, #StrayRound     @ processor 3
wcount: add     r3, r3, #1
wcheck: cmp     r3, r8
wown:   movlo   r6, r4
wbug:   subhs   r6, r4, #4              @ the bug: the word before its own
stray:  str     r3, [r6]
        b       wcount

ticket: .word   0
variable1:
        .word   0
variable2:
        .word   0
variable3:
        .word   0
variable4:
        .word   0

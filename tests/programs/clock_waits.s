@ Counts its starts in `starts`, then waits for vertical syncs for ever:
@ after each it stores the time read just then (OS_ReadMonotonicTime,
@ centiseconds) in `time` and then the number of syncs in `syncs`.
        .include "oscalls.inc"
        .text
start:  adr     r5, starts              @ 0x8000
        ldr     r0, [r5]
        add     r0, r0, #1
        str     r0, [r5]
        mov     r4, #0
loop:   mov     r0, #19
        swi     OS_Byte                 @ 0x8018: the wait
        add     r4, r4, #1
        swi     OS_ReadMonotonicTime
        str     r0, [r5, #8]
        str     r4, [r5, #4]
        b       loop

        .org    0x100
starts: .word   0                       @ 0x8100
syncs:  .word   0                       @ 0x8104
time:   .word   0                       @ 0x8108

@ Races the counted clock: waits for each vertical sync, then reads the time
@ over and over until its centisecond changes, then spins for a number of
@ rounds the reads give, so that an instruction more or less in front of
@ any call changes where the program is. R4 counts the syncs, R6 the reads,
@ R7 adds up the times read; a conditional call in the middle of the read
@ loop's block reads the time again after every second read.
        .include "oscalls.inc"
        .text
start:  mov     r4, #0
        mov     r6, #0
        mov     r7, #0
wait:   mov     r0, #19
        swi     OS_Byte                 @ the wait for the sync
        add     r4, r4, #1
        swi     OS_ReadMonotonicTime
        mov     r8, r0
read:   add     r6, r6, #1
        add     r7, r7, r0
        tst     r6, #1
        swieq   OS_ReadMonotonicTime
        swi     OS_ReadMonotonicTime
        cmp     r0, r8
        beq     read
        and     r1, r6, #15
spin:   subs    r1, r1, #1
        bpl     spin
        b       wait

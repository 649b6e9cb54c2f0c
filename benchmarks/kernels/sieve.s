@ Byte sieve: REPEATS times, the primes below 2^20 by the sieve of
@ Eratosthenes over a 1 MB byte array (word fill, byte loads and stores with
@ register offsets, MUL), then a byte-wise count. The checksum is the sum of
@ the counts: REPEATS x 82025.

        .equ    SIEVE_SIZE, 0x100000
        .equ    AREA_SIZE, SIEVE_SIZE
        .include "platform.inc"
        .include "repeats.inc"

        kernel_entry
        mov     r0, #0
        ldr     r11, =REPEATS
        add     r2, r12, #SIEVE_SIZE            @ end of the array
repeat:
        @ Every number a candidate.
        mov     r1, r12
        ldr     r3, =0x01010101
fill:   str     r3, [r1], #4
        cmp     r1, r2
        blo     fill
        mov     r3, #0
        strb    r3, [r12]                       @ 0 and 1 are not prime
        strb    r3, [r12, #1]
        @ Strike the multiples of each prime i from i*i on, for i*i < 2^20.
        mov     r4, #2
outer:  ldrb    r5, [r12, r4]
        teq     r5, #0
        beq     next
        mul     r6, r4, r4
        add     r6, r12, r6
strike: strb    r3, [r6], r4
        cmp     r6, r2
        blo     strike
next:   add     r4, r4, #1
        cmp     r4, #1024
        blo     outer
        @ Count what is left.
        mov     r1, r12
count:  ldrb    r5, [r1], #1
        add     r0, r0, r5
        cmp     r1, r2
        blo     count
        subs    r11, r11, #1
        bne     repeat
        kernel_exit

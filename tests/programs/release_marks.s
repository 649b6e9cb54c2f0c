@ Takes a ticket (0 for the first processor to come): the first then beats,
@ adding one to `beat` every three instructions for ever; every later one
@ reads the beat once into R0 and idles. With
@ tickets in order of release, R0 tells how far the first had run when a
@ later one read it.
        .text
start:  adr     r5, tickets             @ instruction 0
        ldr     r1, [r5]
        add     r2, r1, #1
        str     r2, [r5]
        cmp     r1, #0
        bne     later
        mov     r3, #0                  @ 6
beat:   add     r3, r3, #1              @ 7 + 3j
        str     r3, [r5, #4]            @ 8 + 3j: the beat is j + 1
        b       beat
later:  ldr     r0, [r5, #4]            @ 6
idle:   b       idle

tickets: .word  0
        .word   0                       @ the beat

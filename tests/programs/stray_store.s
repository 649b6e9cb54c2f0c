@ Four processors count, each in its own word of `counts` (R0 holds the
@ processor's number, 1..4, when it starts). Processor 2 checks before each
@ round that its word still holds its count and spins at `failure` once it
@ does not. Processor 3 goes wrong from its 3072nd round on: it stores a
@ value no count has into processor 2's word instead of its own.
        .text
start:  adr     r1, counts      @ +0x00
        sub     r2, r0, #1      @ +0x04
        add     r1, r1, r2, lsl #2
        mov     r3, #0          @ +0x0C
        cmp     r0, #2          @ +0x10
        beq     checker         @ +0x14
        cmp     r0, #3          @ +0x18
        beq     stray           @ +0x1C
counter: add    r3, r3, #1      @ +0x20
        str     r3, [r1]        @ +0x24
        b       counter         @ +0x28
checker: ldr    r6, [r1]        @ +0x2C
        cmp     r6, r3          @ +0x30
        bne     failure         @ +0x34
        add     r3, r3, #1      @ +0x38
        str     r3, [r1]        @ +0x3C
        b       checker         @ +0x40
failure: b      failure         @ +0x44
stray:  add     r3, r3, #1      @ +0x48
        mov     r4, r1          @ +0x4C
        mov     r5, r3          @ +0x50
        cmp     r3, #3072       @ +0x54
        subhs   r4, r1, #4      @ +0x58
        mvnhs   r5, #0          @ +0x5C
write:  str     r5, [r4]        @ +0x60
        b       stray           @ +0x64
counts: .word   0, 0, 0, 0      @ +0x68

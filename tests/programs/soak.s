@ The program of the GDB soak (tools/gdb-soak): every processor takes a
@ ticket (racy: two may share one, which does no harm). Odd tickets count
@ to a limit in their own slot and call OS_Exit; the instruction after the
@ call marks `after`, which must stay 0, since a halted processor never runs
@ again. Even tickets count in their slot for ever. `scratch` is the memory
@ the soak writes and reads back.
        .include "oscalls.inc"
        .text
        .global start
start:  adr     r1, ticket
        ldr     r2, [r1]
        add     r3, r2, #1
        str     r3, [r1]
        adr     r4, slots
        and     r5, r2, #63
        add     r4, r4, r5, lsl #2      @ this processor's slot
        mov     r0, #0
        tst     r2, #1
        beq     forever
count:  add     r0, r0, #1
        str     r0, [r4]
        cmp     r0, #0x400000
        bne     count
        swi     OS_Exit
        adr     r1, after
        str     r1, [r1]
        b       .
forever:
        add     r0, r0, #1
        str     r0, [r4]
        ldr     r6, [r4]
        b       forever

ticket: .word   0
after:  .word   0
slots:  .space  256
scratch:
        .space  256

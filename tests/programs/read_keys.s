@ Reads keys with OS_ReadC for ever, storing each in `keys` and the time
@ read right after it (OS_ReadMonotonicTime, centiseconds) in `times`; R4
@ counts them (16 at most are stored).
        .include "oscalls.inc"
        .text
start:  mov     r4, #0                  @ 0x8000
loop:   swi     OS_ReadC                @ 0x8004: the wait
        and     r7, r4, #15
        adr     r5, keys
        strb    r0, [r5, r7]
        swi     OS_ReadMonotonicTime
        adr     r5, times
        str     r0, [r5, r7, lsl #2]
        add     r4, r4, #1
        b       loop

        .org    0x100
keys:   .space  16                      @ 0x8100
times:  .space  64                      @ 0x8110

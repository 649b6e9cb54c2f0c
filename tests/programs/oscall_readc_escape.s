@ Reads keys into memory at `keys` until OS_ReadC reports escape (carry
@ set), then acknowledges it with OS_Byte 126 and exits. R4 counts the keys.
        .include "oscalls.inc"
        .text
start:  adr     r5, keys
        mov     r4, #0
loop:   swi     OS_ReadC
        bcs     escape
        strb    r0, [r5, r4]
        add     r4, r4, #1
        b       loop
escape: mov     r6, r0                  @ 27
        mov     r0, #126
        swi     OS_Byte                 @ R1 = 0xFF: the escape was pending
        swi     OS_Exit

        .org    0x80
keys:   .space  16

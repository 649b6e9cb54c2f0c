@ Sets an error handler, raises an error and records what the handler gets.
        .include "oscalls.inc"
        .text
start:  mov     r0, #6
        adr     r1, handler
        mov     r2, #0x55
        adr     r3, buffer
        swi     OS_ChangeEnvironment
        adr     r0, block
        swi     OS_GenerateError
        mov     r9, #1                  @ never reached: the handler takes over
        swi     OS_Exit

        .org    0x40
handler:
        mov     r8, r0                  @ the handler's workspace
        swi     OS_Exit

block:  .word   0x1234
        .asciz  "Bad thing"

        .org    0x100
buffer: .space  64

@ Saves 64 KB as the host file "large" with OS_File 10; should that fail,
@ the error handler writes the error's text and halts. R9 is 1 once the
@ save went well.
        .include "oscalls.inc"
        .text
start:  mov     r0, #6
        adr     r1, handler
        mov     r2, #0
        adr     r3, buffer
        swi     OS_ChangeEnvironment
        mov     r0, #10
        adr     r1, name
        mov     r4, #0x10000
        add     r5, r4, #0x10000
        swi     OS_File
        mov     r9, #1
        swi     OS_Exit
handler:
        adr     r0, buffer + 8
        swi     OS_Write0
        swi     OS_NewLine
        swi     OS_Exit
name:   .asciz  "large"
        .align  2
buffer: .space  256

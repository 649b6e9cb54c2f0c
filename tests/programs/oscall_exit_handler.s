@ OS_Exit through an exit handler, which then removes itself and exits again.
        .include "oscalls.inc"
        .text
start:  mov     r0, #11
        adr     r1, handler
        mov     r2, #0x77
        mov     r3, #0
        swi     OS_ChangeEnvironment
        swi     OS_Exit
        mov     r9, #1                  @ never reached
handler:
        mov     r7, r12                 @ the handler's workspace
        mov     r0, #11
        mov     r1, #0
        mov     r2, #0
        swi     OS_ChangeEnvironment
        swi     OS_Exit

@ Calls a subroutine for ever: R0 counts the calls, R2 the returns. The
@ Code window's fixture for stepping over a BL. Loaded at 32768.
        .text
start:   mov     r0, #0          @ +0x00
loop:    bl      add_one         @ +0x04
         add     r2, r2, #1      @ +0x08
         b       loop            @ +0x0C
add_one: add     r0, r0, #1      @ +0x10
         mov     pc, lr          @ +0x14

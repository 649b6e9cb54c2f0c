@ Counts R0 up forever: the target for pause, step, breakpoint and quit.
        .text
start:  mov     r0, #0          @ 0x8000
loop:   add     r0, r0, #1      @ 0x8004
        b       loop            @ 0x8008

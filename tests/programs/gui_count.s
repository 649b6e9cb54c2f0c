@ Counts in R0 for ever: the debugger's live fixture. Loaded at 32768.
        .text
start:  mov     r0, #0          @ 32768
loop:   add     r0, r0, #1      @ 32772
        b       loop            @ 32776

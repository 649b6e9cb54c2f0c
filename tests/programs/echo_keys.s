@ Echoes every key it reads until Return, then halts; reads on if no Return
@ comes, so a deterministic run ends waiting for a key.
        .text
loop:   swi     0x04            @ OS_ReadC
        cmp     r0, #13
        swieq   0x11            @ OS_Exit
        swi     0x00            @ OS_WriteC
        b       loop

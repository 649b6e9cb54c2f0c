@ Echoes every key it reads until Return, then halts; reads on if no Return
@ comes, so a deterministic run ends waiting for a key.
        .include "oscalls.inc"
        .text
loop:   swi     OS_ReadC
        cmp     r0, #13
        swieq   OS_Exit
        swi     OS_WriteC
        b       loop

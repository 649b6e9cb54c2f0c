@ Writes "R" whenever it starts (after every reset), then echoes every key it
@ reads; 10, what a key wait that gives up returns, is not echoed.
        .include "oscalls.inc"
        .text
start:  swi     OS_WriteI + 'R'
loop:   swi     OS_ReadC
        cmp     r0, #10
        swine   OS_WriteC
        b       loop

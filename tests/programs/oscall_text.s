@ Text output through every character call; R7 counts the resumptions after
@ each OS_WriteS, so a wrong resume address shows in R7 or the transcript.
        .include "oscalls.inc"
        .text
start:  mov     r7, #0
        swi     OS_WriteS
        .byte   0
        .align  2
        add     r7, r7, #1
        swi     OS_WriteS
        .asciz  "abc"
        .align  2
        add     r7, r7, #1
        swi     OS_WriteS
        .asciz  "defg"
        .align  2
        add     r7, r7, #1
        swi     OS_NewLine
        adr     r0, text
        swi     OS_Write0
        mov     r2, r0
        adr     r0, text
        mov     r1, #3
        swi     OS_WriteN
        swi     OS_WriteI + 'Z'
        swi     XBit | (OS_WriteI + '!')
        mov     r0, #'*'
        swi     XBit | OS_WriteC
        swi     OS_Exit
text:   .asciz  "hello"

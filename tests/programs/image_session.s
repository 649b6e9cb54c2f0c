@ A session that uses the screen, the keyboard and host files: mode 13, a
@ colour, then for each key read until Return: echo it, plot a point and a
@ line, append it to a buffer, save the buffer as the host file "keys" and
@ load the file back into a second buffer (R9 sums what came back). Every
@ processor runs it over the one key buffer; the one that reads Return halts.
        .include "oscalls.inc"
        .text
start:  adr     r0, setup
        mov     r1, #4
        swi     OS_WriteN
        adr     r8, typed
        mov     r9, #0
        mov     r10, #0
next:   swi     OS_ReadC
        cmp     r0, #13
        beq     done
        swi     OS_WriteC
        strb    r0, [r8, r10]
        add     r10, r10, #1
        mov     r0, #0x45
        mov     r1, r10, lsl #4
        mov     r2, r10, lsl #3
        swi     OS_Plot
        mov     r0, #0x05
        mov     r1, #600
        mov     r2, r10, lsl #5
        swi     OS_Plot
        mov     r0, #10
        adr     r1, name
        mov     r4, r8
        add     r5, r8, r10
        swi     XBit | OS_File
        mov     r0, #255
        adr     r1, name
        adr     r2, back
        mov     r3, #0
        swi     XBit | OS_File
        adr     r2, back
        ldrb    r3, [r2, r10]
        add     r9, r9, r3
        sub     r3, r10, #1
        ldrb    r3, [r2, r3]
        add     r9, r9, r3
        b       next
done:   swi     OS_NewLine
        swi     OS_Exit
setup:  .byte   22, 13, 17, 3
name:   .asciz  "keys"
        .align  2
typed:  .space  64
back:   .space  64

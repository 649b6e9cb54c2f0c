@ Text, colour, screen mode and plotting helpers, and arithmetic.

@ COLOUR R0
colour:
        stmfd   sp!, {r0, r14}
        vdu     VduColour
        ldmfd   sp!, {r0}
        swi     OS_WriteC
        ldmfd   sp!, {pc}

@ GCOL 0, R0
gcol:
        stmfd   sp!, {r0, r14}
        vdu     VduGcol
        vdu     0
        ldmfd   sp!, {r0}
        swi     OS_WriteC
        ldmfd   sp!, {pc}

@ Text cursor to column R0, row R1.
tab:
        stmfd   sp!, {r0, r14}
        vdu     VduTab
        ldmfd   sp!, {r0}
        swi     OS_WriteC
        mov     r0, r1
        swi     OS_WriteC
        ldmfd   sp!, {pc}

@ Prints R0 in decimal, right-aligned in at least R1 characters.
printDec:
        stmfd   sp!, {r4, r5, r14}
        mov     r5, r1
        mov     r4, #0                  @ digits pushed, lowest first
1:      mov     r1, #10
        bl      divide
        add     r1, r1, #'0'
        stmfd   sp!, {r1}
        add     r4, r4, #1
        cmp     r0, #0
        bne     1b
2:      cmp     r5, r4
        ble     3f
        swi     OS_WriteI + ' '
        sub     r5, r5, #1
        b       2b
3:      ldmfd   sp!, {r0}
        swi     OS_WriteC
        subs    r4, r4, #1
        bne     3b
        ldmfd   sp!, {r4, r5, pc}

@ Prints the text at R0 up to its CR or NUL.
printLine:
        mov     r1, r0
1:      ldrb    r0, [r1], #1
        cmp     r0, #13
        cmpne   r0, #0
        moveq   pc, r14
        swi     OS_WriteC
        b       1b

@ Unsigned division: R0 := R0 / R1, R1 := R0 mod R1 (R0 := 0 for R1 = 0).
@ Uses R2 and R3.
divide:
        mov     r3, r1                  @ divisor, shifted up
        mov     r1, r0                  @ remainder
        mov     r0, #0
        cmp     r3, #0
        moveq   pc, r14
        mov     r2, #1                  @ quotient bit of the shifted divisor
1:      cmp     r3, r1
        bhs     2f
        tst     r3, #0x80000000
        bne     2f
        mov     r3, r3, lsl #1
        mov     r2, r2, lsl #1
        b       1b
2:      cmp     r1, r3
        subhs   r1, r1, r3
        orrhs   r0, r0, r2
        movs    r2, r2, lsr #1
        movne   r3, r3, lsr #1
        bne     2b
        mov     pc, r14

@ A pseudo-random number 0 .. R0 - 1 in R0, from the seed in randomSeed.
random:
        stmfd   sp!, {r14}
        mov     r1, r0
        ldr     r2, =randomSeed
        ldr     r0, [r2]
        ldr     r3, =69069
        mul     r12, r0, r3
        add     r12, r12, #1
        str     r12, [r2]
        mov     r0, r12, lsr #12
        bl      divide
        mov     r0, r1
        ldmfd   sp!, {pc}

@ Leaves an escape condition behind (OS_ReadC reported it with carry set).
acknowledgeEscape:
        mov     r0, #ByteAcknowledgeEscape
        swi     OS_Byte
        mov     pc, r14

@ "Press a key" and waits for one; R0 := the key in lower case.
waitKey:
        stmfd   sp!, {r14}
        mov     r0, #63
        bl      colour
        swi     OS_WriteS
        .asciz  "Press a key"
        .align  2
        swi     OS_ReadC
        blcs    acknowledgeEscape
        orr     r0, r0, #0x20
        ldmfd   sp!, {pc}

@ Screen mode R0 (an index into modeTable) through VDU 22; keeps its
@ geometry in the variables that the layout of every page is computed from.
setMode:
        stmfd   sp!, {r4, r14}
        ldr     r1, =modeIndex
        str     r0, [r1]
        add     r0, r0, r0, lsl #2      @ five words per entry
        ldr     r1, =modeTable
        add     r4, r1, r0, lsl #2
        vdu     VduMode
        ldr     r0, [r4]
        swi     OS_WriteC
        ldmia   r4, {r0, r1, r2, r3, r12}
        ldr     r4, =screenMode
        stmia   r4, {r0, r1, r2, r3, r12}  @ screenMode, screenWidth, screenHeight, xScale, yScale
        ldmfd   sp!, {r4, pc}

@ OS_Plot R0 at the pixel R1, R2 (R2 counted from the bottom): pixels are
@ turned into graphics units by the current mode's scales.
plotPixel:
        ldr     r3, =xScale
        ldr     r12, [r3]
        mul     r1, r12, r1
        ldr     r12, [r3, #4]           @ yScale
        mul     r2, r12, r2
        swi     OS_Plot
        mov     pc, r14

@ Number of text columns and rows of the current mode: R0, R1.
textSize:
        ldr     r1, =screenWidth
        ldr     r0, [r1]
        ldr     r1, [r1, #4]            @ screenHeight
        mov     r0, r0, lsr #3
        mov     r1, r1, lsr #3
        mov     pc, r14

        .ltorg

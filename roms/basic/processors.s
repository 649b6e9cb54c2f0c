@ Menu entry 6: every processor draws in its own cell of a grid, in its own
@ colour, with its number as the label.
@
@ Processor 1 lays the grid out for the processors counted so far, resets
@ the turn to 1 and bumps goWord; each waiting processor sees the new round
@ and draws its cell (drawCell), and so does processor 1. The VDU control
@ sequences (colours, cursor position) pass through one queue for the whole
@ machine, so the processors send them one at a time, in the order of their
@ numbers (turnWord); the cells themselves are drawn point by point, all at
@ once: a single point plot is one OS call and needs no shared state. Then
@ each processor stores the round in its done word, and processor 1 waits
@ for all of them before it reports.

        .equ    ReportBand, 16          @ pixels at the bottom for processor 1's report

processorsDemo:
        stmfd   sp!, {r4-r10, r14}
        vdu     VduClear
        ldr     r0, =tickets
        ldr     r4, [r0]                @ R4: the processors taking part
        cmp     r4, #MaxProcessors
        movhi   r4, #MaxProcessors
        mov     r5, #1                  @ R5: columns, the least c with c x c >= R4
1:      mul     r0, r5, r5
        cmp     r0, r4
        addlo   r5, r5, #1
        blo     1b
        add     r0, r4, r5              @ R6: rows
        sub     r0, r0, #1
        mov     r1, r5
        bl      divide
        mov     r6, r0
        ldr     r0, =screenWidth        @ R7, R8: cell width and height
        ldr     r0, [r0]
        mov     r1, r5
        bl      divide
        mov     r7, r0
        ldr     r0, =screenHeight
        ldr     r0, [r0]
        sub     r0, r0, #ReportBand
        mov     r1, r6
        bl      divide
        mov     r8, r0
        ldr     r0, =layout
        stmia   r0, {r4, r5, r7, r8}
        ldr     r0, =turnWord
        mov     r1, #1
        str     r1, [r0]
        barrier                         @ layout and turn are seen before the round
        ldr     r1, =goWord
        ldr     r9, [r1]
        add     r9, r9, #1
        str     r9, [r1]
        barrier
        bl      drawCell
        mov     r10, #1                 @ wait for every done word, a look a sync
2:      ldr     r1, =doneWords
        ldr     r0, [r1, r10, lsl #2]
        cmp     r0, r9
        beq     3f
        vsync
        b       2b
3:      add     r10, r10, #1
        cmp     r10, r4
        bls     2b
        barrier
        bl      textSize
        mov     r0, #0
        sub     r1, r1, #2
        bl      tab
        mov     r0, #63
        bl      colour
        mov     r0, r4
        mov     r1, #0
        bl      printDec
        swi     OS_WriteS
        .asciz  " processor"
        .align  2
        cmp     r4, #1
        swine   OS_WriteI + 's'
        swi     OS_WriteS
        .asciz  " drew\r\n"
        .align  2
        bl      waitKey
        ldmfd   sp!, {r4-r10, pc}

@ Processors other than 1: wait for a round, looking once every vertical
@ sync (the wait sleeps on the host), draw, wait again; exit when processor
@ 1 exits.
worker:
        ldr     r0, =goWord
        ldr     r9, [r0]                @ R9: the last round seen
1:      ldr     r0, =quitWord
        ldr     r0, [r0]
        cmp     r0, #0
        bne     2f
        ldr     r0, =goWord
        ldr     r1, [r0]
        cmp     r1, r9
        bne     3f
        vsync
        b       1b
3:      mov     r9, r1
        barrier                         @ the layout was stored before goWord
        bl      drawCell
        b       1b
2:      swi     OS_Exit

tintUp:                                 @ VDU 23, 17: graphics tint 3
        .byte   23, 17, 2, 192, 0, 0, 0, 0, 0, 0
        .align  2

@ Draws the cell of processor R11 for round R9, then stores R9 in its done
@ word. A processor beyond the round's count does nothing.
drawCell:
        stmfd   sp!, {r4-r10, r14}
        ldr     r0, =layout
        ldmia   r0, {r4, r5, r7, r8}    @ count, columns, cell width, cell height
        cmp     r11, r4
        bhi     9f
        sub     r0, r11, #1
        mov     r1, r5
        bl      divide                  @ R0: row, R1: column
        mul     r6, r1, r7              @ R6: left edge
        mul     r10, r0, r8             @ R10: top edge, from the top
        ldr     r2, =turnWord           @ wait for this processor's turn
1:      ldr     r0, [r2]
        cmp     r0, r11
        bne     1b
        barrier
        ldr     r1, =processorColours
        sub     r0, r11, #1
        ldrb    r0, [r1, r0]
        bl      gcol
        mov     r0, #63                 @ the label in white, which reads well
        bl      colour                  @ whatever the cell's colour
        cmp     r11, #MaxProcessors
        adreq   r0, tintUp
        moveq   r1, #10
        swieq   OS_WriteN
        add     r0, r6, #9              @ label: the first text cell inside
        mov     r0, r0, lsr #3
        add     r1, r10, #9
        mov     r1, r1, lsr #3
        mov     r4, r1                  @ R4: the label's text row
        bl      tab
        cmp     r7, #32                 @ "P" only where it fits
        swihs   OS_WriteI + 'P'
        mov     r0, r11
        mov     r1, #0
        bl      printDec
        barrier
        ldr     r1, =turnWord
        add     r2, r11, #1
        str     r2, [r1]
        barrier
        ldr     r0, =screenHeight       @ bottom-up pixel rows of the cell:
        ldr     r0, [r0]
        sub     r5, r0, #1
        sub     r5, r5, r10             @ R5: top line
        add     r10, r10, r8
        sub     r8, r0, r10             @ R8: bottom line
        sub     r4, r0, r4, lsl #3
        sub     r4, r4, #10             @ R4: first filled line, below the label
        add     r7, r6, r7
        sub     r7, r7, #2              @ R7: right column of the outline
        add     r6, r6, #1              @ R6: left column of the outline
        add     r8, r8, #1
        sub     r5, r5, #1
        bl      outlineCell
        add     r6, r6, #2              @ the inside, leaving a black gap
        sub     r7, r7, #2
        add     r8, r8, #2
2:      cmp     r4, r8
        blt     5f
        mov     r10, r6
3:      mov     r0, #PlotPoint
        mov     r1, r10
        mov     r2, r4
        bl      plotPixel
        add     r10, r10, #1
        cmp     r10, r7
        ble     3b
        sub     r4, r4, #1
        b       2b
5:      ldr     r0, =doneWords
        str     r9, [r0, r11, lsl #2]
        barrier
9:      ldmfd   sp!, {r4-r10, pc}

@ The rectangle R6 (left) .. R7 (right), R8 (bottom) .. R5 (top), point by
@ point: lines start where the last plot of any processor left off.
outlineCell:
        stmfd   sp!, {r4, r10, r14}
        mov     r10, r6
1:      mov     r0, #PlotPoint          @ top and bottom
        mov     r1, r10
        mov     r2, r5
        bl      plotPixel
        mov     r0, #PlotPoint
        mov     r1, r10
        mov     r2, r8
        bl      plotPixel
        add     r10, r10, #1
        cmp     r10, r7
        ble     1b
        mov     r4, r8
2:      mov     r0, #PlotPoint          @ left and right
        mov     r1, r6
        mov     r2, r4
        bl      plotPixel
        mov     r0, #PlotPoint
        mov     r1, r7
        mov     r2, r4
        bl      plotPixel
        add     r4, r4, #1
        cmp     r4, r5
        ble     2b
        ldmfd   sp!, {r4, r10, pc}

        .ltorg

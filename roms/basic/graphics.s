@ Menu entry 2: graphics. Below a two-row title band the screen is split
@ into four quarters: points (top left), lines (top right), circles and
@ filled circles (bottom left) and a moving pattern (bottom right). All
@ sizes follow the current mode; coordinates here are pixels counted from
@ the bottom left, turned into graphics units by plotPixel.

        .equ    PointCount, 800
        .equ    FanLines, 16
        .equ    Rings, 5
        .equ    Frames, 150             @ one a vertical sync: three seconds

graphicsDemo:
        stmfd   sp!, {r4, r14}
        vdu     VduClear
        mov     r0, #15
        bl      colour
        swi     OS_WriteS
        .asciz  "Graphics"
        .align  2
        ldr     r4, =quarterWidth
        ldr     r0, =screenWidth
        ldmia   r0, {r0, r1}
        mov     r0, r0, lsr #1
        sub     r1, r1, #16
        mov     r1, r1, lsr #1
        stmia   r4, {r0, r1}            @ quarterWidth, quarterHeight
        bl      drawPoints
        bl      drawFan
        bl      drawRings
        bl      drawMovingPattern
        mov     r0, #0
        mov     r1, #1
        bl      tab
        bl      waitKey
        ldmfd   sp!, {r4, pc}

@ R0 := quarterWidth, R1 := quarterHeight
quarterSize:
        ldr     r1, =quarterWidth
        ldr     r0, [r1]
        ldr     r1, [r1, #4]
        mov     pc, r14

@ Colour number R0 mod 16 of the processor colour table.
tableColour:
        and     r0, r0, #15
        ldr     r1, =processorColours
        ldrb    r0, [r1, r0]
        mov     pc, r14

@ Points of random colours at random places of the top left quarter.
drawPoints:
        stmfd   sp!, {r4-r6, r14}
        mov     r4, #PointCount
1:      mov     r0, #63
        bl      random
        add     r0, r0, #1
        bl      gcol
        bl      quarterSize
        sub     r0, r0, #4
        bl      random
        add     r5, r0, #2
        bl      quarterSize
        mov     r6, r1
        sub     r0, r1, #4
        bl      random
        add     r6, r6, r0
        add     r2, r6, #2
        mov     r1, r5
        mov     r0, #PlotPoint
        bl      plotPixel
        subs    r4, r4, #1
        bne     1b
        ldmfd   sp!, {r4-r6, pc}

@ A fan of lines from the bottom left corner of the top right quarter to
@ points along its top edge and its right edge.
drawFan:
        stmfd   sp!, {r4-r9, r14}
        bl      quarterSize
        add     r6, r0, #2              @ R6, R7: the fan's corner
        add     r7, r1, #2
        sub     r8, r0, #5              @ R8, R9: the fan's extent
        sub     r9, r1, #5
        mov     r4, #0
1:      mov     r0, r4
        bl      tableColour
        bl      gcol
        mov     r0, #PlotMove
        mov     r1, r6
        mov     r2, r7
        bl      plotPixel
        cmp     r4, #FanLines
        bhs     2f
        mul     r0, r8, r4              @ 0 .. 15: along the top edge
        mov     r1, #FanLines
        bl      divide
        add     r1, r6, r0
        add     r2, r7, r9
        b       3f
2:      sub     r0, r4, #FanLines       @ 16 .. 31: down the right edge
        mul     r0, r9, r0
        mov     r1, #FanLines
        bl      divide
        add     r1, r6, r8
        add     r2, r7, r9
        sub     r2, r2, r0
3:      mov     r0, #PlotLine
        bl      plotPixel
        add     r4, r4, #1
        cmp     r4, #FanLines * 2
        blo     1b
        ldmfd   sp!, {r4-r9, pc}

@ R0 := the largest radius in pixels across that fits R0 pixels across and
@ R1 pixels up, given the mode's scales (a circle is round in graphics
@ units, so it is R * xScale / yScale pixels high).
fittingRadius:
        stmfd   sp!, {r4, r14}
        mov     r4, r0
        ldr     r2, =xScale
        ldr     r3, [r2, #4]            @ yScale
        mul     r0, r3, r1
        ldr     r1, [r2]
        bl      divide
        cmp     r0, r4
        movhi   r0, r4
        ldmfd   sp!, {r4, pc}

@ Circle outlines and filled circles in the bottom left quarter.
drawRings:
        stmfd   sp!, {r4-r9, r14}
        bl      quarterSize
        mov     r6, r0, lsr #2          @ R6, R7: centre of the outlines
        mov     r7, r1, lsr #1
        add     r8, r6, r0, lsr #1      @ R8: centre of the filled ones
        mov     r0, r6
        mov     r1, r7
        bl      fittingRadius
        sub     r9, r0, #2              @ R9: the largest radius
        mov     r4, #Rings
1:      mul     r0, r9, r4              @ radius := R9 * ring / Rings
        mov     r1, #Rings
        bl      divide
        mov     r5, r0
        mov     r0, r4
        bl      tableColour
        bl      gcol
        mov     r0, #PlotMove
        mov     r1, r6
        mov     r2, r7
        bl      plotPixel
        mov     r0, #PlotCircle
        add     r1, r6, r5
        mov     r2, r7
        bl      plotPixel
        mov     r0, r4
        add     r0, r0, #6
        bl      tableColour
        bl      gcol
        mov     r0, #PlotMove
        mov     r1, r8
        mov     r2, r7
        bl      plotPixel
        mov     r0, #PlotDisc
        add     r1, r8, r5
        mov     r2, r7
        bl      plotPixel
        subs    r4, r4, #1
        bne     1b
        ldmfd   sp!, {r4-r9, pc}

@ A filled circle bouncing in a box in the bottom right quarter, drawn
@ afresh in every frame without erasing, its colour changing every 16
@ frames: it leaves a winding tube of colours. Each frame waits for the
@ vertical sync, so the pattern moves at the same pace on any host.
drawMovingPattern:
        stmfd   sp!, {r4-r11, r14}
        bl      quarterSize
        mov     r9, r0                  @ R9: left edge of the box
        mov     r8, r1                  @ R8: the box's height
        mov     r0, #63                 @ the box
        bl      gcol
        mov     r0, #PlotMove
        add     r1, r9, #1
        mov     r2, #1
        bl      plotPixel
        mov     r0, #PlotLine
        add     r1, r9, r9
        sub     r1, r1, #2
        mov     r2, #1
        bl      plotPixel
        mov     r0, #PlotLine
        add     r1, r9, r9
        sub     r1, r1, #2
        sub     r2, r8, #2
        bl      plotPixel
        mov     r0, #PlotLine
        add     r1, r9, #1
        sub     r2, r8, #2
        bl      plotPixel
        mov     r0, #PlotLine
        add     r1, r9, #1
        mov     r2, #1
        bl      plotPixel
        mov     r0, r9, lsr #3          @ radius: an eighth of the smaller side
        mov     r1, r8, lsr #3
        bl      fittingRadius
        cmp     r0, #2
        movlo   r0, #2
        mov     r10, r0                 @ R10: radius across
        ldr     r2, =xScale             @ R11: radius up, in pixels
        ldr     r1, [r2]
        mul     r0, r1, r10
        ldr     r1, [r2, #4]
        bl      divide
        mov     r11, r0
        add     r4, r9, r10             @ R4, R5: the centre, at the bottom left
        add     r4, r4, #3
        add     r5, r11, #3
        mov     r6, #3                  @ R6, R7: velocity
        mov     r7, #2
        mov     r3, #0                  @ frame
1:      stmfd   sp!, {r3}
        mov     r0, r3, lsr #4
        bl      tableColour
        bl      gcol
        mov     r0, #PlotMove
        mov     r1, r4
        mov     r2, r5
        bl      plotPixel
        mov     r0, #PlotDisc
        add     r1, r4, r10
        mov     r2, r5
        bl      plotPixel
        add     r0, r4, r6              @ next x, reversed at the box's sides
        sub     r1, r0, r10
        cmp     r1, r9
        addle   r0, r4, #0
        rsble   r6, r6, #0
        add     r1, r0, r10
        add     r2, r9, r9
        sub     r2, r2, #3
        cmp     r1, r2
        movge   r0, r4
        rsbge   r6, r6, #0
        mov     r4, r0
        add     r0, r5, r7              @ next y
        sub     r1, r0, r11
        cmp     r1, #2
        movle   r0, r5
        rsble   r7, r7, #0
        add     r1, r0, r11
        sub     r2, r8, #3
        cmp     r1, r2
        movge   r0, r5
        rsbge   r7, r7, #0
        mov     r5, r0
        vsync
        ldmfd   sp!, {r3}
        add     r3, r3, #1
        cmp     r3, #Frames
        blo     1b
        ldmfd   sp!, {r4-r11, pc}

        .ltorg

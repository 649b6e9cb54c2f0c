@ Menu entries 1, 3, 4 and 5: text and modes, keyboard, mouse, host files.

@ ---------------------------------------------------- 1: text and modes --

@ One page in every mode of the mode table, a key between pages; Q ends
@ early. The menu's mode is restored at the end.
textDemo:
        stmfd   sp!, {r4, r5, r14}
        ldr     r5, =modeIndex
        ldr     r5, [r5]
        mov     r4, #0
1:      mov     r0, r4
        bl      setMode
        bl      textPage
        bl      waitKey
        cmp     r0, #'q'
        beq     2f
        add     r4, r4, #1
        cmp     r4, #ModeCount
        blo     1b
2:      mov     r0, r5
        bl      setMode
        ldmfd   sp!, {r4, r5, pc}

@ Eight colours that read well on black: light red, green, light blue,
@ yellow, cyan, light magenta, orange, white.
textColours:
        .byte   43, 12, 58, 15, 60, 55, 27, 63
        .equ    TextColourCount, 8

@ The page: mode line, a line per colour, a line that wraps at the right
@ edge, and text placed with VDU 31 in the corners and the centre.
textPage:
        stmfd   sp!, {r4-r7, r14}
        bl      textSize
        mov     r6, r0                  @ columns
        mov     r7, r1                  @ rows
        mov     r0, #63
        bl      colour
        bl      writeModeLine
        swi     OS_NewLine
        mov     r0, r6
        mov     r1, #0
        bl      printDec
        swi     OS_WriteS
        .asciz  " x "
        .align  2
        mov     r0, r7
        mov     r1, #0
        bl      printDec
        swi     OS_WriteS
        .asciz  " characters\r\n\n"
        .align  2
        mov     r4, #0
1:      adr     r0, textColours
        ldrb    r5, [r0, r4]
        mov     r0, r5
        bl      colour
        swi     OS_WriteS
        .asciz  "COLOUR "
        .align  2
        mov     r0, r5
        mov     r1, #0
        bl      printDec
        swi     OS_NewLine
        add     r4, r4, #1
        cmp     r4, #TextColourCount
        blo     1b
        mov     r0, #63
        bl      colour
        swi     OS_WriteS
        .asciz  "\r\nThis line wraps:\r\n"
        .align  2
        add     r4, r6, #10             @ ten characters more than a row holds
        mov     r5, #0
2:      add     r0, r5, #'0'
        swi     OS_WriteC
        add     r5, r5, #1
        cmp     r5, #10
        moveq   r5, #0
        subs    r4, r4, #1
        bne     2b
        mov     r0, #15                 @ corners and centre
        bl      colour
        sub     r0, r6, #2
        mov     r1, #0
        bl      tab
        swi     OS_WriteS
        .asciz  "TR"
        .align  2
        mov     r0, #0
        sub     r1, r7, #1
        bl      tab
        swi     OS_WriteS
        .asciz  "BL"
        .align  2
        sub     r0, r6, #2
        sub     r1, r7, #1
        bl      tab
        swi     OS_WriteS
        .asciz  "BR"
        .align  2
        sub     r0, r6, #6
        mov     r0, r0, lsr #1
        mov     r1, r7, lsr #1
        bl      tab
        swi     OS_WriteS
        .asciz  "Centre"
        .align  2
        mov     r0, #0
        sub     r1, r7, #3
        bl      tab
        ldmfd   sp!, {r4-r7, pc}

@ ---------------------------------------------------------- 3: keyboard --

keyboardDemo:
        stmfd   sp!, {r4, r14}
        vdu     VduClear
        mov     r0, #15
        bl      colour
        swi     OS_WriteS
        .asciz  "Keyboard\r\n\n"
        .align  2
        mov     r0, #63
        bl      colour
        swi     OS_WriteS
        .asciz  "Type a line, Return:\r\n"
        .align  2
        bl      readLine
        bcs     1f
        mov     r4, r1
        swi     OS_WriteS
        .asciz  "You typed: "
        .align  2
        ldr     r0, =lineBuffer
        bl      printLine
        swi     OS_WriteS
        .asciz  "\r\nLength: "
        .align  2
        mov     r0, r4
        mov     r1, #0
        bl      printDec
        swi     OS_NewLine
1:      bl      waitKey
        ldmfd   sp!, {r4, pc}

@ OS_ReadLine into lineBuffer, 60 characters at most, codes 32 to 126.
@ R1 := the length; carry set after an escape (acknowledged here).
readLine:
        stmfd   sp!, {r14}
        ldr     r0, =lineBuffer
        mov     r1, #60
        mov     r2, #32
        mov     r3, #126
        swi     OS_ReadLine
        ldmccfd sp!, {pc}
        swi     OS_WriteS
        .asciz  "\r\nEscape\r\n"
        .align  2
        bl      acknowledgeEscape
        cmp     r0, r0                  @ carry set
        ldmfd   sp!, {pc}

@ ------------------------------------------------------------- 4: mouse --

@ Shows the position and buttons from OS_Mouse, reprinting only when they
@ change, until a button is pressed; then waits for its release. It looks
@ once every vertical sync.
mouseDemo:
        stmfd   sp!, {r4-r7, r14}
        vdu     VduClear
        mov     r0, #15
        bl      colour
        swi     OS_WriteS
        .asciz  "Mouse\r\n\n"
        .align  2
        mov     r0, #63
        bl      colour
        swi     OS_WriteS
        .asciz  "Click to return\r\n"
        .align  2
        mvn     r4, #0                  @ last x, y, buttons: none yet
        mvn     r5, #0
        mvn     r6, #0
1:      swi     OS_Mouse
        cmp     r0, r4
        cmpeq   r1, r5
        cmpeq   r2, r6
        beq     2f
        mov     r4, r0
        mov     r5, r1
        mov     r6, r2
        mov     r0, #0
        mov     r1, #4
        bl      tab
        swi     OS_WriteS
        .asciz  "X "
        .align  2
        mov     r0, r4
        mov     r1, #4
        bl      printDec
        swi     OS_WriteS
        .asciz  " Y "
        .align  2
        mov     r0, r5
        mov     r1, #4
        bl      printDec
        swi     OS_WriteS
        .asciz  " B "
        .align  2
        mov     r0, r6
        mov     r1, #0
        bl      printDec
2:      cmp     r6, #0
        bne     3f
        vsync
        b       1b
3:      vsync                           @ until the buttons are released
        swi     OS_Mouse
        cmp     r2, #0
        bne     3b
        ldmfd   sp!, {r4-r7, pc}

@ -------------------------------------------------------- 5: host files --

fileName:       .asciz  "nimbrel-demo.txt"
missingName:    .asciz  "nimbrel-missing/none.txt"
        .align  2

@ Saves a typed line to a host file, clears the buffer, loads the file
@ back and prints it; then loads a file that does not exist, which ends in
@ the error handler.
fileDemo:
        stmfd   sp!, {r4, r5, r14}
        vdu     VduClear
        mov     r0, #15
        bl      colour
        swi     OS_WriteS
        .asciz  "Host files\r\n\n"
        .align  2
        mov     r0, #63
        bl      colour
        swi     OS_WriteS
        .asciz  "Line to save:\r\n"
        .align  2
        bl      readLine
        bcs     9f
        ldr     r4, =lineBuffer
        add     r5, r4, r1
        add     r5, r5, #1              @ the CR is saved too
        mov     r0, #10
        ldr     r1, =fileName
        ldr     r2, =0xFFF              @ file type: text
        swi     OS_File
        swi     OS_WriteS
        .asciz  "Saved to "
        .align  2
        ldr     r0, =fileName
        swi     OS_Write0
        swi     OS_WriteS
        .asciz  "\r\nin the working directory (or the Host Files folder, when one is chosen)\r\n"
        .align  2
        mov     r0, #0                  @ forget the line
        ldr     r1, =lineBuffer
        add     r2, r1, #LineBufferSize
1:      str     r0, [r1], #4
        cmp     r1, r2
        blo     1b
        mov     r0, #255
        ldr     r1, =fileName
        ldr     r2, =lineBuffer
        mov     r3, #0                  @ load at R2
        swi     OS_File
        swi     OS_WriteS
        .asciz  "Loaded: "
        .align  2
        ldr     r0, =lineBuffer
        bl      printLine
        swi     OS_WriteS
        .asciz  "\r\n\nLoading a missing file:\r\n"
        .align  2
        mov     r0, #255
        ldr     r1, =missingName
        ldr     r2, =lineBuffer
        mov     r3, #0
        swi     OS_File                 @ continues in errorHandler
        swi     OS_WriteS
        .asciz  "No error reported\r\n"
        .align  2
9:      bl      waitKey
        ldmfd   sp!, {r4, r5, pc}

@ Processor 1's error handler: OS calls that fail (here OS_File) continue
@ here, with the error number and text in errorBuffer.
installErrorHandler:
        mov     r0, #ErrorHandler
        adr     r1, errorHandler
        mov     r2, #0
        ldr     r3, =errorBuffer
        swi     OS_ChangeEnvironment
        mov     pc, r14

errorHandler:
        bl      recallNumber
        bl      freshStack
        mov     r0, #43                 @ light red
        bl      colour
        swi     OS_WriteS
        .asciz  "Error "
        .align  2
        ldr     r4, =errorBuffer
        ldr     r0, [r4, #4]
        mov     r1, #0
        bl      printDec
        swi     OS_WriteS
        .asciz  ": "
        .align  2
        add     r0, r4, #8
        swi     OS_Write0
        swi     OS_NewLine
        bl      waitKey
        b       menu

        .ltorg

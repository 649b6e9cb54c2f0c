@ The demo program, loaded at 2000000 (0x1E8480), where Reset branches to.
@
@ Every processor of the machine starts here after a reset. Each first takes
@ a processor number (numbering.s); processor 1 then runs the menu, the
@ others wait for the multi-processor entry (processors.s). Only processor 1
@ ever reads the keyboard, so every key press reaches the menu.
@
@ Register use throughout: R11 holds the processor's number, R13 its stack
@ (full descending); subroutines keep R4 to R11 and may change R0 to R3
@ and R12.

        .include "swis.inc"
        .include "layout.inc"

        .equ    ModeCount, 9            @ rows of modeTable (data.s)
        .equ    DefaultModeIndex, 3     @ mode 21, 640 x 512
        .equ    LineBufferSize, 256

        .text
        .org    0
@ The entry table: the OS ROM enters +4 after it has reported a fault.
entryTable:
        b       start                   @ DemoStart
        b       faultEntry              @ DemoFaultEntry

start:
        bl      takeNumber              @ R11 := this processor's number
        bl      rememberNumber
        bl      freshStack
        cmp     r11, #1
        bne     worker
        bl      awaitQuietTickets
        bl      installErrorHandler
        mov     r0, #DefaultModeIndex
        bl      setMode
        b       menu

@ After a reported fault: registers and stack are lost, the number is kept
@ in R13_irq. Processor 1 shows the report until a key and goes back to the
@ menu; any other processor goes back to waiting.
faultEntry:
        bl      recallNumber
        bl      freshStack
        cmp     r11, #1
        bne     worker
        bl      waitKey
        b       menu

@ R13 := the top of this processor's own stack.
freshStack:
        ldr     r13, =UserStacksTop
        sub     r0, r11, #1
        sub     r13, r13, r0, lsl #12   @ UserStackSize = 4 KB
        mov     pc, r14

@ Keeps R11 in R13 of IRQ mode: no interrupt ever comes, so nothing else
@ touches that register, and it survives faults and their handlers.
rememberNumber:
        swi     OS_EnterOS              @ SVC mode
        teqp    pc, #2                  @ IRQ mode
        mov     r0, r0                  @ let the banked registers settle
        mov     r13, r11
        teqp    pc, #0                  @ USR mode, flags clear
        mov     r0, r0
        mov     pc, r14

@ R11 := the number kept by rememberNumber.
recallNumber:
        swi     OS_EnterOS
        teqp    pc, #2
        mov     r0, r0
        mov     r11, r13
        teqp    pc, #0
        mov     r0, r0
        mov     pc, r14

@ ---------------------------------------------------------------- menu --

menu:
        bl      freshStack
        bl      drawMenu
menuKey:
        swi     OS_ReadC
        bcc     1f
        bl      acknowledgeEscape
        b       menu
1:      orr     r0, r0, #0x20           @ letters in lower case; digits unchanged
        adr     r1, menuTable
2:      ldmia   r1!, {r2, r3}
        cmp     r2, #0
        beq     menuKey                 @ not a menu key
        cmp     r2, r0
        bne     2b
        mov     r14, pc                 @ call the entry; it returns to menu
        mov     pc, r3
        b       menu

menuTable:
        .word   '1', textDemo
        .word   '2', graphicsDemo
        .word   '3', keyboardDemo
        .word   '4', mouseDemo
        .word   '5', fileDemo
        .word   '6', processorsDemo
        .word   '7', exitDemo
        .word   '8', causeUndefined
        .word   '9', causeDataAbort
        .word   'a', causeAddressException
        .word   'p', causePrefetchAbort
        .word   's', causeUnknownSwi
        .word   'm', nextMode
        .word   0, 0

@ The menu fits the narrowest mode: no line is longer than 20 characters.
drawMenu:
        stmfd   sp!, {r14}
        vdu     VduClear
        mov     r0, #15
        bl      colour
        swi     OS_WriteS
        .asciz  "Nimbrel demo"
        .align  2
        swi     OS_NewLine
        mov     r0, #60
        bl      colour
        bl      writeModeLine
        swi     OS_NewLine
        swi     OS_WriteS
        .asciz  "Processors "
        .align  2
        ldr     r0, =tickets
        ldr     r0, [r0]
        mov     r1, #0
        bl      printDec
        swi     OS_NewLine
        swi     OS_NewLine
        mov     r0, #63
        bl      colour
        adr     r0, menuText
        swi     OS_Write0
        ldmfd   sp!, {pc}

menuText:
        .ascii  "1 Text and modes\r\n"
        .ascii  "2 Graphics\r\n"
        .ascii  "3 Keyboard\r\n"
        .ascii  "4 Mouse\r\n"
        .ascii  "5 Host files\r\n"
        .ascii  "6 Processors\r\n"
        .ascii  "7 Exit\r\n"
        .ascii  "\r\n"
        .ascii  "8 Undefined instr.\r\n"
        .ascii  "9 Data abort\r\n"
        .ascii  "A Address exception\r\n"
        .ascii  "P Prefetch abort\r\n"
        .ascii  "S Unknown SWI\r\n"
        .ascii  "M Next screen mode\r\n"
        .ascii  "\r\n"
        .asciz  "Choice? "
        .align  2

@ "Mode 21 640x512" for the current mode.
writeModeLine:
        stmfd   sp!, {r14}
        swi     OS_WriteS
        .asciz  "Mode "
        .align  2
        ldr     r0, =screenMode
        ldr     r0, [r0]
        mov     r1, #0
        bl      printDec
        swi     OS_WriteI + ' '
        ldr     r0, =screenWidth
        ldr     r0, [r0]
        mov     r1, #0
        bl      printDec
        swi     OS_WriteI + 'x'
        ldr     r0, =screenHeight
        ldr     r0, [r0]
        mov     r1, #0
        bl      printDec
        ldmfd   sp!, {pc}

@ Menu entry M: the menu in the next mode of the mode table.
nextMode:
        stmfd   sp!, {r14}
        ldr     r0, =modeIndex
        ldr     r0, [r0]
        add     r0, r0, #1
        cmp     r0, #ModeCount
        movhs   r0, #0
        bl      setMode
        ldmfd   sp!, {pc}

@ Menu entry 7: every processor halts through OS_Exit.
exitDemo:
        swi     OS_WriteS
        .asciz  "\r\nOS_Exit on every processor\r\n"
        .align  2
        ldr     r1, =quitWord
        mov     r2, #1
        str     r2, [r1]
        barrier
        swi     OS_Exit                 @ no exit handler: this processor halts

@ ------------------------------------------------------ deliberate faults --

causeUndefined:
        swi     OS_WriteS
        .asciz  "\r\nAn undefined instruction:\r\n"
        .align  2
        .word   0xE6000010              @ a register-offset transfer with bit 4 set: undefined

causeDataAbort:
        swi     OS_WriteS
        .asciz  "\r\nA load beyond memory:\r\n"
        .align  2
        ldr     r0, =0x03FFFFF0
        ldr     r0, [r0]
        b       menu                    @ not reached

causeAddressException:
        swi     OS_WriteS
        .asciz  "\r\nA load beyond 64 MB:\r\n"
        .align  2
        mov     r0, #0x04000000
        ldr     r0, [r0]
        b       menu

causePrefetchAbort:
        swi     OS_WriteS
        .asciz  "\r\nA jump beyond memory:\r\n"
        .align  2
        ldr     pc, =0x03FFFFF0

causeUnknownSwi:
        swi     OS_WriteS
        .asciz  "\r\nAn unknown OS call:\r\n"
        .align  2
        swi     0x12345
        b       menu

        .ltorg

        .include "numbering.s"
        .include "output.s"
        .include "entries.s"
        .include "graphics.s"
        .include "processors.s"
        .include "data.s"

@ The OS ROM, loaded at address 0: the exception vectors and the handlers of
@ the faults that the emulator passes to emulated code. OS calls themselves
@ are answered by the emulator; only unknown SWI numbers come here.
@
@ Every fault handler prints one line, "Fault: <kind> at &<address>", in
@ light red, and then enters the demo program at its fault entry in USR
@ mode, where the demo sets up a fresh stack and goes back to its menu (or
@ its wait loop). The report is built in registers only: several processors
@ may fault at the same time, and a shared buffer would garble their reports.
@
@ A fault with no program at the start address (its ROM row did not load:
@ the address lies outside memory, or the words there are empty) is the
@ machine running into nothing. Then the handler says so once, naming the
@ address, and waits for the vertical sync for ever, asleep on the host,
@ until the machine is reset.

        .include "swis.inc"
        .include "layout.inc"

        .equ    PsrMask, 0xFC000003     @ flags and mode in a saved R15
        .equ    ReportColour, 43        @ light red: reads well on black
        .equ    TextColour, 63          @ white
        .equ    BranchAlways, 0xEA000000
        .equ    AddressLimit, 0x04000000    @ loads from here up are address exceptions
        .equ    ProgramWords, 4         @ words at the start address that must not all be 0

        .text
        .org    0
@ Reset replaces word 0 by a branch to the start address; this one is the
@ same branch, so the ROM also starts the demo when no branch is planted.
vectors:
        b       DemoStart               @ 0x00 reset
        b       undefinedInstruction    @ 0x04
        b       unknownSwi              @ 0x08
        b       prefetchAbort           @ 0x0C
        b       dataAbort               @ 0x10
        b       addressException        @ 0x14
        subs    pc, r14, #4             @ 0x18 IRQ: nothing raises one
        subs    pc, r14, #4             @ 0x1C FIQ: nor this one

@ On entry R14_svc holds the saved R15 (flags and mode included): the
@ faulting instruction's address + 4 for undefined instructions, SWIs and
@ prefetch aborts, + 8 for data aborts and address exceptions.
@ Each handler passes the report routine R4 = kind text, R5 = address.
undefinedInstruction:
        ldr     r4, =textUndefined
        sub     r5, r14, #4
        b       report

unknownSwi:
        ldr     r4, =textSwi
        sub     r5, r14, #4
        b       report

prefetchAbort:
        ldr     r4, =textPrefetch
        sub     r5, r14, #4
        b       report

@ A data abort at probeLoad is the probe finding no memory: the probe ends
@ with that answer (probeFailed). R12 and R14 are free here: no handler
@ returns to the code that faulted.
dataAbort:
        sub     r12, r14, #8
        bic     r12, r12, #PsrMask
        adr     r14, probeLoad
        cmp     r12, r14
        beq     probeFailed
        ldr     r4, =textDataAbort
        mov     r5, r12
        b       report

addressException:
        ldr     r4, =textAddress
        sub     r5, r14, #8
        b       report

@ R4 = kind text, R5 = faulting address with the status bits still in it.
report:
        ldr     r13, =SvcStackTop       @ nothing on entry can be trusted
        bic     r5, r5, #PsrMask
        bl      startAddress
        mov     r6, r0                  @ R6: the start address
        bl      programThere
        cmp     r0, #0
        beq     noProgram
        vdu     VduColour
        vdu     ReportColour
        swi     OS_NewLine
        swi     OS_WriteS
        .asciz  "Fault: "
        .align  2
        mov     r0, r4
        swi     OS_Write0
        ldr     r0, =textSwi
        cmp     r4, r0
        bne     1f
        swi     OS_WriteS               @ an unknown SWI also shows its number
        .asciz  " &"
        .align  2
        ldr     r0, [r5]
        bic     r0, r0, #0xFF000000
        bl      writeHex8
1:      swi     OS_WriteS
        .asciz  " at &"
        .align  2
        mov     r0, r5
        bl      writeHex8
        swi     OS_NewLine
        vdu     VduColour
        vdu     TextColour
        ldr     r14, =DemoFaultEntry    @ status bits 0: USR mode, flags clear
        movs    pc, r14

@ Said once, then the processor sleeps until a reset.
noProgram:
        vdu     VduColour
        vdu     ReportColour
        swi     OS_NewLine
        swi     OS_WriteS
        .asciz  "There is no program at &"
        .align  2
        mov     r0, r6
        bl      writeHex8
        swi     OS_NewLine
        vdu     VduColour
        vdu     TextColour
1:      vsync
        b       1b

@ R0 := the address Reset's branch at word 0 goes to; DemoStart when word 0
@ is not a branch.
startAddress:
        mov     r0, #0
        ldr     r0, [r0]
        and     r1, r0, #0xFF000000
        cmp     r1, #BranchAlways
        ldrne   r0, =DemoStart
        movne   pc, r14
        mov     r0, r0, lsl #8          @ the signed word offset, times 4, plus 8
        mov     r0, r0, asr #6
        add     r0, r0, #8
        bic     r0, r0, #0xFC000000     @ the PC wraps within 64 MB
        mov     pc, r14

@ R0 := 0 when there is no program at R6: the first ProgramWords words there
@ are all 0 or lie outside memory; else R0 := 1. Uses R0 to R3.
programThere:
        stmfd   sp!, {r14}
        mov     r2, #0                  @ the words ORed together
        mov     r3, #0                  @ offset
1:      add     r0, r6, r3
        bl      probe
        cmp     r1, #0
        beq     2f
        orr     r2, r2, r0
        add     r3, r3, #4
        cmp     r3, #ProgramWords * 4
        blo     1b
        cmp     r2, #0
        movne   r0, #1
        ldmfd   sp!, {pc}
2:      mov     r0, #0
        ldmfd   sp!, {pc}

@ R0 := the word at R0 and R1 := 1, or R0 := 0 and R1 := 0 when there is no
@ memory there (the data abort at probeLoad comes back to probeFailed).
@ Uses R12 and R14 besides.
probe:
        stmfd   sp!, {r14}
        cmp     r0, #AddressLimit
        bhs     probeFailed
probeLoad:
        ldr     r0, [r0]
        mov     r1, #1
        ldmfd   sp!, {pc}
probeFailed:
        mov     r0, #0
        mov     r1, #0
        ldmfd   sp!, {pc}

@ Prints R0 as eight hexadecimal digits. Uses R0 to R3.
writeHex8:
        mov     r2, r0
        mov     r3, #28
1:      mov     r0, r2, lsr r3
        and     r0, r0, #15
        cmp     r0, #10
        addcc   r0, r0, #'0'
        addcs   r0, r0, #'A' - 10
        swi     OS_WriteC
        subs    r3, r3, #4
        bpl     1b
        mov     pc, r14

textUndefined:  .asciz  "undefined instruction"
textSwi:        .asciz  "unknown SWI"
textPrefetch:   .asciz  "prefetch abort"
textDataAbort:  .asciz  "data abort"
textAddress:    .asciz  "address exception"
        .align  2
        .ltorg

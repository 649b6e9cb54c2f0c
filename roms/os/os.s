@ The OS ROM, loaded at address 0: the exception vectors and the handlers of
@ the faults that the emulator passes to emulated code. OS calls themselves
@ are answered by the emulator; only unknown SWI numbers come here.
@
@ Every fault handler prints one line, "Fault: <kind> at &<address>", in red,
@ and then enters the demo program at its fault entry in USR mode, where the
@ demo sets up a fresh stack and goes back to its menu (or its wait loop).
@ The report is built in registers only: several processors may fault at
@ the same time, and a shared buffer would garble their reports.

        .include "swis.inc"
        .include "layout.inc"

        .equ    PsrMask, 0xFC000003     @ flags and mode in a saved R15
        .equ    ReportColour, 3         @ red
        .equ    TextColour, 63          @ white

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
        adr     r4, textUndefined
        sub     r5, r14, #4
        b       report

unknownSwi:
        adr     r4, textSwi
        sub     r5, r14, #4
        b       report

prefetchAbort:
        adr     r4, textPrefetch
        sub     r5, r14, #4
        b       report

dataAbort:
        adr     r4, textDataAbort
        sub     r5, r14, #8
        b       report

addressException:
        adr     r4, textAddress
        sub     r5, r14, #8
        b       report

@ R4 = kind text, R5 = faulting address with the status bits still in it.
report:
        ldr     r13, =SvcStackTop       @ nothing on entry can be trusted
        bic     r5, r5, #PsrMask
        vdu     VduColour
        vdu     ReportColour
        swi     OS_NewLine
        swi     OS_WriteS
        .asciz  "Fault: "
        .align  2
        mov     r0, r4
        swi     OS_Write0
        adr     r0, textSwi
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

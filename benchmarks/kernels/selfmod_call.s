@ A store into the block being run: REPEATS calls of a routine that
@ rewrites an instruction further on in itself, an ADD whose rotated
@ immediate comes from a xorshift generator, and runs it in the same call
@ (the loop that calls it is a block of its own, never changed). Each
@ processor runs its own copy of the routine in its data area; the
@ instruction changed starts the area's second 4 KB page, so that qemu-arm,
@ which ends its translated blocks at a page's end, sees the store as the
@ processor does. The checksum is the sum of the immediates with the
@ generator folded in.

        .equ    AREA_SIZE, 0x2000
        .equ    AREA_EXECUTABLE, 1
        .include "platform.inc"
        .include "repeats.inc"

        kernel_entry
        @ The routine into the data area.
        ldr     r1, =routine
        ldr     r2, =routine_end
        add     r3, r12, #0x1000
        sub     r3, r3, #patch - routine
        mov     r8, r3                          @ the routine's start
copy:   ldr     r4, [r1], #4
        str     r4, [r3], #4
        cmp     r1, r2
        blo     copy
        add     r7, r12, #0x1000                @ the instruction rewritten
        ldr     r5, =0xE2800000                 @ ADD R0, R0, #0
        ldr     r4, =0x2545F491                 @ xorshift state, never 0
        mov     r0, #0
        mov     r1, #0
        mov     r2, #0
        mov     r3, #0
        ldr     r11, =REPEATS
calls:  eor     r4, r4, r4, lsl #13
        eor     r4, r4, r4, lsr #17
        eor     r4, r4, r4, lsl #5
        mov     lr, pc                          @ LR := the instruction after the next
        mov     pc, r8
        subs    r11, r11, #1
        bne     calls
        eor     r0, r0, r1
        add     r0, r0, r2, ror #13
        eor     r0, r0, r3
        kernel_exit

@ Run from the data area: nothing in it refers to its own address.
routine:
        orr     r6, r5, r4, lsr #20             @ a 12-bit rotated immediate
        str     r6, [r7]
        add     r1, r1, r4
        eor     r2, r2, r1, ror #3
        add     r3, r3, r6, lsr #28
patch:  add     r0, r0, #0
        mov     pc, lr
routine_end:

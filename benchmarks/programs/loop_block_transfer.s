@ Endless loop of block transfers: a stack push and pop of a few registers
@ and an eight-register copy, over buffers at 0x10000.
        .text
        mov     r13, #0x20000
        mov     r11, #0x10000
loop:   stmfd   r13!, {r0-r3, r14}
        ldmfd   r13!, {r0-r3, r14}
        ldmia   r11, {r0-r7}
        add     r12, r11, #0x100
        stmia   r12, {r0-r7}
        ldmdb   r12!, {r0-r3}
        b       loop

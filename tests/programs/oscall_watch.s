@ One call of each kind that touches memory: OS_File loads the file "in"
@ into 0x9000 and saves 0x9100..0x9107 to "out", OS_ReadLine reads a line
@ into 0x9200 and OS_ConvertHex8 writes &89ABCDEF at 0x9300; then halts.
@ The target for watchpoints on the OS calls' accesses.
        .include "oscalls.inc"
        .text
        .global start
start:  mov     r0, #255        @ +0x00
        adr     r1, inName      @ +0x04
        mov     r2, #0x9000     @ +0x08
        mov     r3, #0          @ +0x0C
        swi     OS_File         @ +0x10  writes 0x9000.., reads inName
        mov     r0, #10         @ +0x14
        adr     r1, outName     @ +0x18
        mov     r4, #0x9100     @ +0x1C
        add     r5, r4, #8      @ +0x20
        swi     OS_File         @ +0x24  reads 0x9100..0x9107
        mov     r0, #0x9200     @ +0x28
        mov     r1, #16         @ +0x2C
        mov     r2, #32         @ +0x30
        mov     r3, #126        @ +0x34
        swi     OS_ReadLine     @ +0x38  writes 0x9200..
        ldr     r0, value       @ +0x3C
        mov     r1, #0x9300     @ +0x40
        mov     r2, #16         @ +0x44
        swi     OS_ConvertHex8  @ +0x48  writes 0x9300..0x9308
        swi     OS_Exit         @ +0x4C
value:  .word   0x89ABCDEF      @ +0x50
inName: .asciz  "in"            @ +0x54
        .align  2
outName:
        .asciz  "out"           @ +0x58

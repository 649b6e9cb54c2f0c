@ Tables and the data area. The data area is part of the image, so Reset
@ rewrites it with these initial values before any processor runs.

@ The screen modes of the emulated OS: mode, width, height, and the graphics
@ units per pixel across and up (2 in 640 wide or 512 high, 4 in 320 wide
@ or 256 high, else 1).
        .align  2
modeTable:
        .word   10, 160, 256, 1, 4
        .word   13, 320, 256, 4, 4
        .word   15, 640, 256, 2, 4
        .word   21, 640, 512, 2, 2
        .word   24, 1056, 256, 1, 4
        .word   28, 640, 480, 2, 1
        .word   36, 768, 288, 1, 1
        .word   40, 896, 352, 1, 1
        .word   50, 800, 600, 1, 1

@ Colour numbers of processors 1 to 63, the most distinct first; processor
@ 64 uses colour 63 with the tint raised (see processors.s).
processorColours:
        .byte   3, 12, 48, 15, 60, 51, 63, 7, 13, 52, 28, 35, 11, 44, 55, 31
        .byte   1, 2, 4, 5, 6, 8, 9, 10, 14, 16, 17, 18, 19, 20, 21, 22
        .byte   23, 24, 25, 26, 27, 29, 30, 32, 33, 34, 36, 37, 38, 39, 40, 41
        .byte   42, 43, 45, 46, 47, 49, 50, 53, 54, 56, 57, 58, 59, 61, 62, 63

        .align  2
@ Words shared by all processors (numbering.s, processors.s).
tickets:        .word   0               @ next ticket
stirWord:       .word   0               @ stirred for the nonces
claims:         .space  4 * MaxProcessors   @ nonce of the keeper of each ticket
goWord:         .word   0               @ bumped by processor 1 to start a round
turnWord:       .word   0               @ number of the processor whose turn it is to print
quitWord:       .word   0               @ 1: every processor exits
layout:                                 @ the round's grid, written before goWord
layoutCount:    .word   0
layoutColumns:  .word   0
layoutCellWidth: .word  0
layoutCellHeight: .word 0
doneWords:      .space  4 * (MaxProcessors + 1)    @ [n]: the round processor n has finished

@ Written by processor 1 only.
modeIndex:      .word   DefaultModeIndex
screenMode:     .word   21              @ the current mode's row of modeTable
screenWidth:    .word   640
screenHeight:   .word   512
xScale:         .word   2
yScale:         .word   2
randomSeed:     .word   12345
quarterWidth:   .word   0               @ graphics.s: a quarter of the screen
quarterHeight:  .word   0
lineBuffer:     .space  LineBufferSize
errorBuffer:    .space  256

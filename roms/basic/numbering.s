@ Processor numbering.
@
@ All processors start at the same address with the same registers, and
@ ARM2 has no atomic read-modify-write, so the numbers are agreed through
@ plain loads and stores in the shared words of data.s. Those words start at
@ zero because Reset rewrites the whole image, data area included, before
@ any processor runs; nobody has to clear them (and nobody could without a
@ race).
@
@ takeNumber:
@  1. Ticket: load the shared counter, add one, store it back. Processors
@     that load it one after another get 0, 1, 2, ...; two that load it
@     before either has stored get the same ticket (and one increment is
@     lost, which the loser's retry makes good).
@  2. Nonce: a value derived from the timing of this processor. It stirs a
@     shared word a fixed number of times (load, mix with the round, store)
@     and folds every value it read into the nonce. Two processors collide
@     only if they run within a few instructions of each other, and then
@     they interleave their loads and stores of the stirred word, so their
@     nonces differ unless they run in exact lockstep for all the rounds.
@  3. Claim and verify: store the nonce in the claim word of the ticket, make
@     an OS call (every OS call is a full memory barrier), wait ClaimDelay
@     loops, make another, and load the claim word again. Among processors
@     that share a ticket the last store wins; every other one finds a
@     foreign nonce there and starts again from step 1 with a fresh ticket.
@     The winner keeps the ticket: its number is ticket + 1.
@
@ Assumptions. The claim stores of processors that share a ticket all land
@ within ClaimDelay loops of each other (they took the ticket within a few
@ instructions of each other and then run the same fixed number of
@ instructions); a host thread descheduled for longer than that between
@ loading the counter and storing its claim can break this. Processors in
@ exact lockstep cannot be told apart by any program of plain loads and
@ stores: they all take ticket 0. The deterministic runner's --stagger P
@ releases processor n after (n-1) x P rounds, and every processor runs the
@ same instructions from the reset to its ticket, so the tickets are loaded
@ P rounds apart and stored two instructions after the load: with any
@ stagger of 2 or more (processor n runs before n + 1 within a round) every
@ processor has its own ticket at once. Host threads never run in lockstep:
@ each starts at its own moment.

        .equ    StirRounds, 32
        .equ    ClaimDelay, 256
        .equ    QuietTime, 20                   @ centiseconds

@ R11 := this processor's number, 1 to MaxProcessors. Uses no stack (there is
@ none yet) and only R0 to R10.
takeNumber:
        ldr     r10, =tickets
        ldr     r8, [r10]               @ 1. ticket
        add     r9, r8, #1
        str     r9, [r10]
        ldr     r10, =stirWord          @ 2. nonce
        ldr     r7, =69069
        mov     r6, #StirRounds
        mov     r5, #0
1:      ldr     r4, [r10]
        mla     r3, r4, r7, r6
        str     r3, [r10]
        eor     r5, r3, r5, ror #7
        subs    r6, r6, #1
        bne     1b
        orr     r5, r5, #1              @ never 0, the value of an unclaimed ticket
        cmp     r8, #MaxProcessors
        bhs     tooManyTickets
        ldr     r10, =claims            @ 3. claim and verify
        str     r5, [r10, r8, lsl #2]
        barrier
        mov     r6, #ClaimDelay
2:      subs    r6, r6, #1
        bne     2b
        barrier
        ldr     r4, [r10, r8, lsl #2]
        cmp     r4, r5
        bne     takeNumber              @ another processor holds this ticket
        add     r11, r8, #1
        mov     pc, r14

@ Every ticket has exactly one keeper, so with at most 64 processors no
@ ticket reaches 64 unless the assumptions above were broken.
tooManyTickets:
        swi     OS_WriteS
        .asciz  "Processor numbering failed\r\n"
        .align  2
        swi     OS_Exit

@ Processor 1 waits, looking once every vertical sync, until the ticket
@ counter has stayed unchanged for QuietTime, so that the processors started
@ after it have their numbers before the menu shows the count: Continue
@ starts the host threads of a paused machine one after another, and a
@ loaded host may hold any of them up.
@ The menu and the multi-processor entry read the counter again whenever
@ they start.
awaitQuietTickets:
        stmfd   sp!, {r4-r6, r14}
        ldr     r4, =tickets
        ldr     r5, [r4]                @ R5: the count last seen
1:      swi     OS_ReadMonotonicTime
        mov     r6, r0                  @ R6: when it was seen to change
2:      vsync
        ldr     r0, [r4]
        cmp     r0, r5
        movne   r5, r0
        bne     1b
        swi     OS_ReadMonotonicTime
        sub     r0, r0, r6
        cmp     r0, #QuietTime
        blo     2b
        ldmfd   sp!, {r4-r6, pc}

        .ltorg

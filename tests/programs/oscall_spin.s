@ Counts in R0 for ever.
        .text
start:  add     r0, r0, #1
        b       start

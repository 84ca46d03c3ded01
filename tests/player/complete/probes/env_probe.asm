; Probe tune of the complete machine: what a tune finds when its init and
; play routines are called. Init keeps A, X, Y, the status, S and $01 at
; $C800-$C805; each play call keeps $01 at $C810 + the call's number and
; counts the calls in $C808. The code lies at AT (init) and AT + $40
; (play).
;   RSID   1: an RSID file (init only; it returns to the machine's loop)
;   PLAYS  0: a PSID whose init installs its own handler at $0314, which
;          counts in $C808 and ends through $EA31 (play address 0)
;   ENDS   0: the routines end with RTS; 1: with BRK (init's at AT + $30);
;          2: init never ends (a JMP to itself at AT + $30); 3: play stops
;          the processor with the JAM $02 at AT + $4B
; and the header's SPEED, FLAGS, FREE and PAGES.

        .weak
RSID    = 0
AT      = $1000
PLAYS   = 1
ENDS    = 0
SPEED   = 0
FLAGS   = $14                   ; PAL, 6581
FREE    = 0
PAGES   = 0
        .endweak

        .include "complete_header.inc"

results = $C800
calls   = results + 8
banks   = results + $10

        .logical AT
load
init    php
        sta results
        stx results + 1
        sty results + 2
        pla
        sta results + 3
        tsx
        stx results + 4
        lda $01
        sta results + 5
        .if PLAYS == 0 && RSID == 0
        lda #<handler
        sta $0314
        lda #>handler
        sta $0315
        .endif
        .fill AT + $30 - *, $EA
        .cerror * != AT + $30, "init's end moved"
        .if ENDS == 1
        brk                     ; at AT + $30
        .elsif ENDS == 2
-       jmp -                   ; at AT + $30
        .else
        rts
        .endif

        .fill AT + $40 - *, $EA
        .if RSID != 0 || PLAYS == 0
play    = 0
        .if PLAYS == 0
handler inc calls
        jmp $EA31
        .endif
        .else
play    ldx calls
        lda $01
        sta banks,x
        inc calls
        .if ENDS == 1
        brk
        .elsif ENDS == 3
        .cerror * != AT + $4B, "the JAM moved"
        .byte $02
        .else
        rts
        .endif
        .endif
        .endlogical

; Probe tune: one steady tone on voice 1 (gate on, instant attack, full
; sustain, volume 15), for pitch and pacing measurements. The play routine
; counts its calls in $02/$03.
;   FREQ  the frequency register value
;   WAVE  the waveform bits of the control register ($10 triangle)
; and the header values of psid_header.inc.

        .weak
VERSION = 2
FLAGS   = $14                   ; PAL, 6581
SPEED   = 0
SID2    = 0
SID3    = 0
FREQ    = $1cd6
WAVE    = $10
        .endweak

        .include "psid_header.inc"

        .logical $1000
init    lda #0
        ldx #$18
-       sta $d400,x
        dex
        bpl -
        sta $02
        sta $03
        lda #<FREQ
        sta $d400
        lda #>FREQ
        sta $d401
        lda #$00
        sta $d405               ; attack 0, decay 0
        lda #$f0
        sta $d406               ; sustain 15
        lda #WAVE | 1
        sta $d404
        lda #$0f
        sta $d418
        rts

play    inc $02
        bne +
        inc $03
+       rts
        .endlogical

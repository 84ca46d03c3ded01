; Probe tune: white noise on voice 1 (noise waveform at the top frequency
; $FFFF, gate on, instant attack, full sustain) with the filter set once by
; init, for filter measurements against the same noise unrouted.
;   CUTOFF  the 11-bit cutoff register value
;   RES     the resonance, 0-15
;   ROUTE   the routing bits ($D417 bits 0-3; 1: voice 1 through the filter)
;   MODE    the mode bits of $D418 ($10 low-pass, $20 band-pass, $40 high-pass)
;   VOLUME  the master volume, 0-15 (low, so that resonance peaks stay clear
;           of full scale)
; and the header values of psid_header.inc (the model bits in FLAGS).

        .weak
VERSION = 2
SPEED   = 0
SID2    = 0
SID3    = 0
FLAGS   = $24                   ; PAL, 8580
CUTOFF  = 1024
RES     = 0
ROUTE   = 1
MODE    = $10
VOLUME  = 3
        .endweak

        .include "psid_header.inc"

        .logical $1000
init    lda #0
        ldx #$18
-       sta $d400,x
        dex
        bpl -
        lda #$ff
        sta $d400
        sta $d401
        lda #$00
        sta $d405
        lda #$f0
        sta $d406
        lda #$81                ; noise, gate
        sta $d404
        lda #CUTOFF & 7
        sta $d415
        lda #CUTOFF >> 3
        sta $d416
        lda #(RES << 4) | ROUTE
        sta $d417
        lda #MODE | VOLUME
        sta $d418
        rts

play    rts
        .endlogical

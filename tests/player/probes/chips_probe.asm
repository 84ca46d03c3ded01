; Probe tune for two or three chips: voice 1 of each chip plays a triangle
; at a frequency of its own (FREQ1 on the chip at $D400, FREQ2 on the second,
; FREQ3 on the third); voice 3 of each holds an envelope at a sustain level
; of its own ($F, $8, $4: ENV3 reads $FF, $88, $44) with "voice 3 off", and
; every play call copies the three ENV3 read-backs to $10-$12.
;   SID2, SID3  the address bytes ($xy: $Dxy0), both set
;   FREQ1, FREQ2, FREQ3  the frequency register values

        .weak
FLAGS   = $14
SPEED   = 0
VERSION = 4
SID2    = $42
SID3    = $e0
FREQ1   = $0e00
FREQ2   = $1500
FREQ3   = $2300
        .endweak

CHIP1   = $d400
CHIP2   = $d000 | (SID2 << 4)
CHIP3   = $d000 | (SID3 << 4)

        .include "psid_header.inc"

        .logical $1000
init    lda #0
        ldx #$1c
-       sta CHIP1,x
        sta CHIP2,x
        sta CHIP3,x
        dex
        bpl -
        #setup CHIP1, FREQ1, $f0
        #setup CHIP2, FREQ2, $80
        #setup CHIP3, FREQ3, $40
        rts

play    lda CHIP1 + $1c
        sta $10
        lda CHIP2 + $1c
        sta $11
        lda CHIP3 + $1c
        sta $12
        rts

; Voice 1: triangle at `freq`; voice 3: envelope at `sustain`; volume 15.
setup   .macro base, freq, sustain
        lda #<\freq
        sta \base + 0
        lda #>\freq
        sta \base + 1
        lda #$00
        sta \base + 5
        sta \base + 19
        lda #$f0
        sta \base + 6
        lda #\sustain
        sta \base + 20
        lda #$11
        sta \base + 4
        sta \base + 18
        lda #$8f                ; voice 3 off, volume 15
        sta \base + $18
        .endmacro
        .endlogical

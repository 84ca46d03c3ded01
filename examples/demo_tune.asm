; korven demo tune: a short looping piece in A minor for the three SID voices
; and the fourth (sample) voice, written as a PSID version 2 file.
;
; Build: 64tass --nostart --quiet -o demo.sid demo_tune.asm (see build_demo.sh)
;
; There are no interrupts: the converter calls `init` once with the song in A
; and then `play` 50 times a second. Each play call counts down the frames of
; the current step (TEMPO frames a step, 16 steps a bar, BARS bars, about 34.5
; seconds before the piece starts again) and steps the arpeggio and the pulse
; width sweep every frame.
;
; Voices:
;   1 lead: pulse with a sweeping pulse width; sawtooth hard-synced to the
;     bass (voice 3) in the last section
;   2 arpeggio over the bar's chord, one note a frame: sawtooth, triangle
;     ring-modulated by the lead, pulse
;   3 bass: triangle in the intro, sawtooth afterwards, a fresh envelope on
;     every hit
;   4 drums: a kick and a snare sample computed below, and a rising tone
;     sequence ("zap") at the end of every pass

TEMPO   = 6                     ; frames a step
BARS    = 18
PERIOD  = 45                    ; drum samples: 985248 / (2 * 45) = 10947 bytes/s

; zero-page variables
frames  = $02                   ; frames left in the current step
step    = $03                   ; step in the bar, 0..15
bar     = $04                   ; bar, 0..BARS-1
arpidx  = $05                   ; note of the arpeggio, 0..2
pw      = $06                   ; lead pulse width, 16-bit
pwdir   = $08                   ; 0 widening, 1 narrowing
mptr    = $0a                   ; melody pointer, 16-bit
chord   = $0c                   ; chord of the bar, 0..3
kind    = $0d                   ; section of the bar, 0..3

; SID registers
V1      = $d400
V2      = $d407
V3      = $d40e
FREQ    = 0
PWIDTH  = 2
CTRL    = 4
AD      = 5
SR      = 6
VOLUME  = $d418

; fourth voice registers (unfolded slots 29-31)
X4CMD     = $d41d               ; $ff play sample, $01..$fb tone sequence, $fd stopped
X4ADDR    = $d41e               ; sample address / pitch table base
X4END     = $d43d               ; sample end / tone length and waveform row
X4REPEAT  = $d43f               ; repeat count / pitch multiplier
X4PERIOD  = $d45d               ; sample period / pitch offset
X4ADD     = $d45f
X4NOSWAP  = $d47d               ; not 0: sample bytes used as stored
X4REPADDR = $d47e

; notes (C0 = 0)
C2 = 24
F2 = 29
G2 = 31
A2 = 33
C4 = 48
D4 = 50
E4 = 52
F4 = 53
G4 = 55
A4 = 57
B4 = 59
C5 = 60
D5 = 62
E5 = 64
F5 = 65
G5 = 67
A5 = 69
HO = 0                          ; hold
OF = $ff                        ; release

; ---------------------------------------------------------------- PSID header
        * = 0
        .text "PSID"
        .byte 0, 2              ; version
        .byte 0, $7c            ; data offset
        .byte 0, 0              ; load address: in the first two data bytes
        .byte >init, <init
        .byte >play, <play
        .byte 0, 1              ; songs
        .byte 0, 1              ; start song
        .byte 0, 0, 0, 0        ; speed: every song paced by the video frame
        .text "Korven Demo Tune"
        .fill $36 - *, 0
        .text "The korven developers"
        .fill $56 - *, 0
        .text "2026 The korven project"
        .fill $76 - *, 0
        .byte 0, $14            ; flags: C64 player, PAL, 6581
        .byte 0, 0, 0, 0        ; start page, page length, reserved
        .word $1000             ; load address

; ---------------------------------------------------------------- code
        .logical $1000

init    lda #0
        ldx #$18
-       sta V1,x
        dex
        bpl -
        sta step
        sta bar
        sta arpidx
        sta pwdir
        sta pw
        lda #$06
        sta pw+1
        lda #$08
        sta V2+PWIDTH+1
        lda #$0f
        sta VOLUME
        lda #$08                ; lead: fast attack, slow decay
        sta V1+AD
        lda #$96
        sta V1+SR
        lda #$05                ; arpeggio: a pluck on every step
        sta V2+AD
        lda #$30
        sta V2+SR
        lda #$07                ; bass
        sta V3+AD
        lda #$40
        sta V3+SR
        lda #1
        sta frames
        sta X4NOSWAP
        lda #<melody
        sta mptr
        lda #>melody
        sta mptr+1
        lda #$fd
        sta X4CMD
        rts

play    dec frames
        bne +
        lda #TEMPO
        sta frames
        jsr newstep
+       jsr arpeggio
        jsr sweep
        rts

; A new step: bass, lead, arpeggio pluck and drums, then move on.
newstep ldx bar
        lda barchord,x
        sta chord
        lda barkind,x
        sta kind
        jsr bass
        jsr lead
        jsr pluck
        jsr drums
        inc mptr
        bne +
        inc mptr+1
+       inc step
        lda step
        cmp #16
        bne +
        lda #0
        sta step
        inc bar
        lda bar
        cmp #BARS
        bne +
        lda #0
        sta bar
        lda #<melody
        sta mptr
        lda #>melody
        sta mptr+1
+       rts

bass    ldy step
        lda basspattern,y
        bmi +
        ldx chord
        clc
        adc bassroot,x
        tax
        lda freqlo,x
        sta V3+FREQ
        lda freqhi,x
        sta V3+FREQ+1
        ldx kind
        lda basswave,x
        sta V3+CTRL             ; gate off and on in one call:
        ora #1                  ; the envelope starts again
        sta V3+CTRL
+       rts

lead    ldy #0
        lda (mptr),y
        beq ++                  ; hold
        cmp #OF
        bne +
        ldx kind
        lda leadwave,x
        sta V1+CTRL             ; gate bit clear: release
        rts
+       tax
        lda freqlo,x
        sta V1+FREQ
        lda freqhi,x
        sta V1+FREQ+1
        ldx kind
        lda leadwave,x
        sta V1+CTRL
        ora #1
        sta V1+CTRL
+       rts

pluck   ldx kind
        lda arpwave,x
        sta V2+CTRL
        ora #1
        sta V2+CTRL
        lda #0
        sta arpidx
        rts

; One note of the chord a frame.
arpeggio
        ldx chord
        lda chordtype,x
        clc
        adc arpidx
        tay
        lda intervals,y
        clc
        adc arproot,x
        tax
        lda freqlo,x
        sta V2+FREQ
        lda freqhi,x
        sta V2+FREQ+1
        ldx arpidx
        inx
        cpx #3
        bne +
        ldx #0
+       stx arpidx
        rts

; The lead's pulse width goes up and down between $02e0 and $0e00.
sweep   lda pwdir
        bne down
        clc
        lda pw
        adc #$20
        sta pw
        lda pw+1
        adc #0
        sta pw+1
        cmp #$0e
        bne store
        lda #1
        sta pwdir
        bne store
down    sec
        lda pw
        sbc #$20
        sta pw
        lda pw+1
        sbc #0
        sta pw+1
        cmp #$02
        bne store
        lda #0
        sta pwdir
store   lda pw
        sta V1+PWIDTH
        lda pw+1
        sta V1+PWIDTH+1
        rts

drums   ldx bar
        lda bardrums,x
        clc
        adc step
        tay
        lda drumpatterns,y
        beq +
        cmp #3
        beq zap
        tax                     ; 1 kick, 2 snare
        lda samplestartlo-1,x
        sta X4ADDR
        lda samplestarthi-1,x
        sta X4ADDR+1
        lda sampleendlo-1,x
        sta X4END
        lda sampleendhi-1,x
        sta X4END+1
        lda #0
        sta X4REPEAT            ; play once
        sta X4ADD
        sta X4REPADDR
        sta X4REPADDR+1
        lda #<PERIOD
        sta X4PERIOD
        lda #>PERIOD
        sta X4PERIOD+1
        lda #$ff
        sta X4CMD
+       rts

; Eight short tones, their periods read from the top of the table down, each
; shorter than the one before: the pitch rises.
zap     lda #<zappitches
        sta X4ADDR
        lda #>zappitches
        sta X4ADDR+1
        lda #120                ; tone length in waveform steps
        sta X4END
        lda #3                  ; waveform row
        sta X4END+1
        lda #4                  ; pitch multiplier
        sta X4REPEAT
        lda #8                  ; pitch offset
        sta X4PERIOD
        lda #7                  ; 8 tones
        sta X4CMD
        rts

; ---------------------------------------------------------------- data
;            intro  A section    B, ring     A section    B, sync
barchord .byte 0, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3
barkind  .byte 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 1, 1, 1, 1, 3, 3, 3, 3
bardrums .byte 32, 32, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16

leadwave .byte $40, $40, $40, $22 ; pulse; sawtooth + sync
arpwave  .byte $20, $20, $14, $40 ; sawtooth; triangle + ring; pulse
basswave .byte $10, $20, $20, $20 ; triangle; sawtooth

;               Am  F   C   G
bassroot  .byte A2, F2, C2+12, G2
arproot   .byte A4, F4, C5, G4
chordtype .byte 0, 3, 3, 3
intervals .byte 0, 3, 7         ; minor
          .byte 0, 4, 7         ; major

basspattern .byte 0, $ff, 0, $ff, 12, $ff, 0, $ff, 0, $ff, 12, $ff, 7, $ff, 12, $ff

; 0 nothing, 1 kick, 2 snare, 3 zap
drumpatterns
        .byte 1, 0, 0, 0, 2, 0, 0, 0, 1, 0, 1, 0, 2, 0, 0, 0   ; groove
        .byte 1, 0, 0, 0, 2, 0, 0, 0, 1, 0, 2, 0, 3, 0, 0, 0   ; last bar
        .byte 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0   ; intro

melody
        .fill 32, HO                                             ; intro
melodya .byte E5, HO, HO, HO, D5, HO, C5, HO, B4, HO, C5, HO, A4, HO, HO, OF
        .byte A4, HO, C5, HO, F5, HO, HO, HO, E5, HO, D5, HO, C5, HO, HO, OF
        .byte G4, HO, C5, HO, E5, HO, G5, HO, HO, HO, E5, HO, C5, HO, HO, OF
        .byte D5, HO, HO, HO, B4, HO, G4, HO, B4, HO, D5, HO, G5, HO, HO, OF
melodyb .byte A5, HO, G5, HO, E5, HO, HO, HO, C5, HO, E5, HO, A5, HO, HO, OF
        .byte F5, HO, E5, HO, C5, HO, HO, HO, A4, HO, C5, HO, F5, HO, HO, OF
        .byte E5, HO, D5, HO, C5, HO, E5, HO, G5, HO, HO, HO, HO, HO, HO, OF
        .byte D5, HO, B4, HO, G4, HO, B4, HO, D5, HO, HO, HO, OF, HO, HO, HO
        .byte E5, HO, HO, HO, D5, HO, C5, HO, B4, HO, C5, HO, A4, HO, HO, OF
        .byte A4, HO, C5, HO, F5, HO, HO, HO, E5, HO, D5, HO, C5, HO, HO, OF
        .byte G4, HO, C5, HO, E5, HO, G5, HO, HO, HO, E5, HO, C5, HO, HO, OF
        .byte D5, HO, HO, HO, B4, HO, G4, HO, B4, HO, D5, HO, G5, HO, HO, OF
        .byte A5, HO, G5, HO, E5, HO, HO, HO, C5, HO, E5, HO, A5, HO, HO, OF
        .byte F5, HO, E5, HO, C5, HO, HO, HO, A4, HO, C5, HO, F5, HO, HO, OF
        .byte E5, HO, D5, HO, C5, HO, E5, HO, G5, HO, HO, HO, HO, HO, HO, OF
        .byte D5, HO, B4, HO, G4, HO, B4, HO, D5, HO, HO, HO, OF, HO, HO, HO

; SID frequency register values of the notes C0..D#7 on a PAL machine
; (985248 Hz clock, A4 = 440 Hz).
freqlo  .for n := 0, n < 88, n += 1
        .byte <int(round(440.0 * 2.0 ** ((n - 57) / 12.0) * 16777216.0 / 985248.0))
        .endfor
freqhi  .for n := 0, n < 88, n += 1
        .byte >int(round(440.0 * 2.0 ** ((n - 57) / 12.0) * 16777216.0 / 985248.0))
        .endfor

zappitches .byte 0, 12, 18, 24, 30, 36, 44, 52, 60

samplestartlo .byte <kick, <snare
samplestarthi .byte >kick, >snare
sampleendlo   .byte <kickend, <snareend
sampleendhi   .byte >kickend, >snareend

; Kick: a sine falling from 145 Hz to 45 Hz under a short decay.
kick    .for i := 0, i < 1400, i += 1
        .byte 128 + int(round(110.0 * exp(-(i / 10947.0) / 0.07) * sin(2.0 * pi * (45.0 * (i / 10947.0) + 2.5 * (1.0 - exp(-(i / 10947.0) / 0.025))))))
        .endfor
kickend

; Snare: noise from a small linear congruential generator over a 190 Hz tone.
seed    := 12345
snare   .for i := 0, i < 1200, i += 1
seed    := (seed * 25173 + 13849) % 65536
        .byte 128 + int(round(exp(-(i / 10947.0) / 0.045) * (0.6 * ((seed >> 8) - 128) + 40.0 * sin(2.0 * pi * 190.0 * (i / 10947.0)))))
        .endfor
snareend

        .endlogical

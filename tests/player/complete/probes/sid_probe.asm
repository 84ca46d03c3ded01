; Probe tune of the complete machine: an RSID program that writes and
; reads the SID at cycles it chooses, for the tests of writes taking effect
; at their cycles and of reads seeing the chip at theirs. The screen is off
; (no bad line holds the processor); what the probe reads it keeps in RAM
; at $C100 for the test to read.
;
;   MODE 1  a digi: CIA 2's timer A, continuous with latch LATCH, calls an
;           NMI every LATCH + 1 cycles that writes VOL_A and VOL_B into
;           $D418 in turn
;        2  a gate-on: voice 3 held high (pulse with the test bit, at full
;           level once it sounds), attack and decay 0, sustain 15, volume
;           15; CIA 1's timer A, one-shot with latch LATCH, calls an IRQ
;           that writes voice 3's control: gate on with GATE 1, the same
;           value without the gate with GATE 0 (the silent reference)
;        3  a hard restart of voice 3, every step a fixed number of cycles
;           after the one before (see below); ENV3 read after each
;        4  voice 3 held by its test bit at frequency FREQ, pulse width
;           $0800; the control written with WAVE (no test bit), then OSC3
;           read 64 times, the first read 4 cycles after the write and
;           each 9 cycles after the one before
;        5  a PSID tune (raster-paced, play an RTS) whose init starts the
;           fourth voice: samples at full level, period PERIOD, from 16
;           bytes of $F0 and $0F in turn, repeated for ever
;
; Results:
;   $C000     the probe's steps done (MODE 3, 4: 1 when the reads are in)
;   $C100-    the values read (MODE 3, 4), 128 at most

        .weak
MODE    = 1
LATCH   = 122
VOL_A   = $0F
VOL_B   = $00
GATE    = 1
FREQ    = $1234
WAVE    = $20
FLAGS   = $14                   ; PAL, 6581
PERIOD  = 100
        .endweak

RSID    = MODE == 5 ? 0 : 1
SPEED   = 0
FREE    = 0
PAGES   = 0

        .include "complete_header.inc"
        .include "quiet_machine.inc"

results = $C000
done    = results
reads   = results + $100

; Reads ENV3 (\1 0) or OSC3 (\1 1) into reads + \2 (X 0): the read is the
; LDA's last cycle, 9 cycles after the read of the macro before.
read    .macro
        .if \1 == 0
        lda $D41C
        .else
        lda $D41B
        .endif
        sta reads + \2,x
        .endm

; Waits \1 × 5 + 1 cycles (\1 from 1 to 255): X counted down, the loop's
; last branch not taken. Leaves X 0.
delay   .macro
        ldx #\1
-       dex
        bne -
        .endm

        .logical $0900
load
        .if MODE == 5
init    lda #<sample
        sta $D41E
        lda #>sample
        sta $D41F
        lda #<sample + 16
        sta $D43D
        lda #>sample + 16
        sta $D43E
        lda #$FF                ; repeated for ever,
        sta $D43F
        lda #<sample
        sta $D47E
        lda #>sample
        sta $D47F
        lda #<PERIOD
        sta $D45D
        lda #>PERIOD
        sta $D45E
        lda #0
        sta $D45F
        sta $D47D
        lda #$FF                ; samples at full level
        sta $D41D
        rts
play    rts
sample  .rept 8
        .byte $F0, $0F
        .endrept
        .else
play    = 0
init    sei
        lda #0
        ldx #0
-       sta results,x
        sta reads,x
        inx
        bne -
        #stop_cias
        #screen_off
        #set_vectors
        jmp setup

        .if MODE == 1
setup   lda #VOL_A
        sta $D418
        sta value
        lda #<LATCH
        sta $DD04
        lda #>LATCH
        sta $DD05
        lda #$81
        sta $DD0D
        lda #$11                ; load and start, continuous
        sta $DD0E
        jmp wait
; The NMI: the next value, then the ICR read that lets the line go high.
nmi     pha
        lda value
        eor #VOL_A ^ VOL_B
        sta value
        sta $D418
        lda $DD0D
        pla
        rti
value   .byte 0
irq     jmp $EA81
        .endif

        .if MODE == 2
setup   lda #$00
        sta $D40E               ; voice 3: frequency $1000,
        lda #$10
        sta $D40F
        lda #$00
        sta $D410               ; pulse width $0800,
        lda #$08
        sta $D411
        lda #$00
        sta $D413               ; attack 0, decay 0,
        lda #$F0
        sta $D414               ; sustain 15, release 0,
        lda #$48
        sta $D412               ; pulse held high by the test bit, no gate
        lda #$0F
        sta $D418               ; volume 15
        lda #<LATCH
        sta $DC04
        lda #>LATCH
        sta $DC05
        lda #$81
        sta $DC0D
        lda #$19                ; load and start, one-shot
        sta $DC0E
        jmp wait
irq     lda #$48 | (GATE & 1)
        sta $D412
        lda $DC0D
        jmp $EA81
nmi     rti
        .endif

        .if MODE == 3
; Voice 3: a sawtooth, attack 0 and decay 0, sustain 15, release 0; the
; gate set, and 3,000 cycles later (the attack's 255 steps of 9 cycles
; are done) a hard restart: the envelope's registers cleared (a read after
; each), the gate cleared for 9 reads, set for 9 reads, cleared for 9
; reads, then set with attack 2, sustain 10 for 64 reads. The reads are 9
; cycles apart within each run (one period of rate 0, a seventh of rate
; 2's); a write (LDA #, STA abs) lies 11 cycles after the read before it,
; the read after it 4 cycles after it.
setup   lda #$00
        sta $D40E
        lda #$10
        sta $D40F
        lda #$00
        sta $D413
        lda #$F0
        sta $D414
        lda #$21
        sta $D412               ; the gate
        .rept 4
        #delay 150              ; 4 × 751 cycles
        .endrept
        #read 0, 0              ; at 255
        lda #$00
        sta $D413
        #read 0, 1
        lda #$00
        sta $D414
        #read 0, 2
        lda #$20                ; gate off
        sta $D412
        .for k := 0, k < 9, k += 1
        #read 0, 3 + k
        .endfor
        lda #$21                ; gate on
        sta $D412
        .for k := 0, k < 9, k += 1
        #read 0, 12 + k
        .endfor
        lda #$20                ; gate off
        sta $D412
        .for k := 0, k < 9, k += 1
        #read 0, 21 + k
        .endfor
        lda #$20
        sta $D413               ; attack 2, decay 0
        lda #$A0
        sta $D414               ; sustain 10
        lda #$21                ; gate on
        sta $D412
        .for k := 0, k < 64, k += 1
        #read 0, 30 + k
        .endfor
        lda #1
        sta done
        jmp wait
irq     jmp $EA81
nmi     rti
        .endif

        .if MODE == 4
setup   lda #<FREQ
        sta $D40E
        lda #>FREQ
        sta $D40F
        lda #$00
        sta $D410
        lda #$08
        sta $D411
        lda #$00
        sta $D413
        lda #$F0
        sta $D414
        lda #WAVE | $08         ; held by the test bit
        sta $D412
        #delay 20
        lda #WAVE
        sta $D412               ; the write's cycle W
        .for k := 0, k < 64, k += 1
        #read 1, k              ; at W + 4 + 9 k
        .endfor
        lda #1
        sta done
        jmp wait
irq     jmp $EA81
nmi     rti
        .endif

wait    cli
-       jmp -
        .endif
        .endlogical

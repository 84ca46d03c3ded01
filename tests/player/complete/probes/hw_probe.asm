; Probe tune of the complete machine: an RSID program that sets up one piece
; of the C64's hardware, lets it work, and keeps what it measured in RAM at
; $C000 for the test to read. Times are CIA timer readings: a timer of the
; other CIA (or of CIA 1's B) counts down from $FFFF every cycle, and a
; handler takes a reading at its entry; consecutive readings differ by the
; period between the interrupts (give or take the cycles the processor
; took to finish the instruction it was in).
;
;   MODE 1  CIA 1 timer A continuous, latch LATCH, its IRQ
;        2  CIA 1 timer B continuous, latch LATCH, its IRQ
;        3  CIA 1 timer B counting timer A's underflows (latch LATCH_B),
;           timer A's latch LATCH, the IRQ of timer B
;        4  CIA 1 timer A one-shot, latch LATCH, its IRQ: one interrupt;
;           the handler keeps CRA and the counter
;        5  CIA 1 timer A continuous, latch LATCH; after 8 interrupts the
;           main program writes LATCH_B into the latch and forces a load
;        6  CIA 1 timer A, latch LATCH: the handler reads the ICR twice
;        7  CIA 2 timer A continuous, latch LATCH, its NMI (timed by CIA 1's
;           timer B)
;        8  the VIC-II's raster interrupt at line LINE; the handler keeps
;           the raster it sees; with TONE the last period is voice 1's
;           frequency (a triangle at full volume); the screen on with DEN
;           (bad lines), else off
;        9  the raster interrupt at line LINE; the handler times 200 cycles
;           of NOPs (RMW 0) or of INC $FB (RMW 1), the screen on or off by
;           DEN (the other modes switch it off)
;       10  banking: for each value of $01's bits 0-2, what $A000, $D020
;           and $E000 read and where writes to them go
;       11  an interrupt that ends through the KERNAL (END 0 JMP $EA31, 1
;           JMP $EA7E, 2 JMP $EA81, 3 an NMI ending JMP $FEBC) while the
;           main program checks that its registers stay intact
;
; Results:
;   $C000     interrupts counted
;   $C001     set when the main program found a register changed (MODE 11)
;   $C002     rounds of the main program's check (MODE 11, counts to 255)
;   $C010-    single values: ICR reads, CRA, counter (see the modes)
;   $C020-    MODE 10: 8 × (reads of $A000, $D020, $E000)
;   $C040-    MODE 10: 8 × (RAM at $A000, $D020, $E000 after the writes)
;   $C100-    readings (low, high) at the interrupts, 64 at most
;   $C180-    MODE 8: $D012 and $D011 at the interrupts; MODE 9 the times

        .weak
MODE    = 1
LATCH   = $1000
LATCH_B = 3
LINE    = $080
TONE    = 0
DEN     = 0
RMW     = 0
END     = 0
FLAGS   = $14                   ; PAL, 6581
        .endweak

RSID    = 1
SPEED   = 0
FREE    = 0
PAGES   = 0

        .include "complete_header.inc"
        .include "quiet_machine.inc"

results = $C000
count   = results
broken  = results + 1
rounds  = results + 2
values  = results + $10
reads   = results + $20
rams    = results + $40
stamps  = results + $100
rasters = results + $180
readings = 64

play    = 0

        .logical $0900
load
init    sei
        lda #0
        ldx #0
-       sta results,x
        sta results + $100,x
        inx
        bne -
        #stop_cias
        .if MODE != 8 && MODE != 9
        #screen_off
        .endif
        #set_vectors
        .if MODE == 7
        ; CIA 1 timer B is the clock.
        lda #$FF
        sta $DC06
        sta $DC07
        lda #$11
        sta $DC0F
        .else
        lda #$FF                ; CIA 2 timer B is the clock
        sta $DD06
        sta $DD07
        lda #$11
        sta $DD0F
        .endif
        jmp setup

; The reading of the clock into A (low) and X (high), its two reads four
; cycles apart: when the low byte was below 4, the high byte was read after
; it wrapped.
clock   .macro
        .if MODE == 7
        lda $DC06
        ldx $DC07
        .else
        lda $DD06
        ldx $DD07
        .endif
        cmp #4
        bcs +
        inx
+
        .endm

; Keeps a reading at `stamps` + 2 × count (while there is room) and counts.
stamp   #clock
        ldy count
        cpy #readings
        bcs +
        pha
        tya
        asl a
        tay
        pla
        sta stamps,y
        txa
        sta stamps + 1,y
        inc count
+       rts

        .if MODE == 1 || MODE == 5 || MODE == 6
setup   lda #<LATCH
        sta $DC04
        lda #>LATCH
        sta $DC05
        lda #$81
        sta $DC0D
        lda #$11                ; load and start, continuous
        sta $DC0E
        .if MODE == 5
        cli
-       lda count
        cmp #8
        bne -
        lda #<LATCH_B
        sta $DC04
        lda #>LATCH_B
        sta $DC05
        lda #$11                ; force the load, go on
        sta $DC0E
        .endif
        jmp wait
irq     .if MODE == 6
        lda $DC0D
        ldx $DC0D
        ldy count
        bne +
        sta values
        stx values + 1
+
        .else
        lda $DC0D
        .endif
        jsr stamp
        jmp $EA81
        .endif

        .if MODE == 2
setup   lda #<LATCH
        sta $DC06
        lda #>LATCH
        sta $DC07
        lda #$82
        sta $DC0D
        lda #$11
        sta $DC0F
        jmp wait
irq     lda $DC0D
        jsr stamp
        jmp $EA81
        .endif

        .if MODE == 3
setup   lda #<LATCH
        sta $DC04
        lda #>LATCH
        sta $DC05
        lda #<LATCH_B
        sta $DC06
        lda #>LATCH_B
        sta $DC07
        lda #$82                ; timer B's interrupt only
        sta $DC0D
        lda #$51                ; B: load and start, counting A's underflows
        sta $DC0F
        lda #$11
        sta $DC0E
        jmp wait
irq     lda $DC0D
        jsr stamp
        jmp $EA81
        .endif

        .if MODE == 4
setup   lda #<LATCH
        sta $DC04
        lda #>LATCH
        sta $DC05
        lda #$81
        sta $DC0D
        lda #$19                ; load and start, one-shot
        sta $DC0E
        jmp wait
irq     lda $DC0D
        jsr stamp
        lda $DC0E
        sta values
        lda $DC04
        sta values + 1
        lda $DC05
        sta values + 2
        jmp $EA81
        .endif

        .if MODE == 7
setup   lda #<LATCH
        sta $DD04
        lda #>LATCH
        sta $DD05
        lda #$81
        sta $DD0D
        lda #$11
        sta $DD0E
        jmp wait
nmi     pha
        txa
        pha
        tya
        pha
        lda $DD0D
        jsr stamp
        jmp $FEBC
irq     jmp $EA81
        .endif

        .if MODE == 8 || MODE == 9
setup   lda #<LINE
        sta $D012
        .if DEN != 0
        lda #$1B | ((>LINE) << 7)
        .else
        lda #$0B | ((>LINE) << 7)
        .endif
        sta $D011
        lda #$01
        sta $D019
        sta $D01A
        .if MODE == 8 && TONE != 0
        lda #$00
        sta $D405               ; attack 0, decay 0
        lda #$F0
        sta $D406               ; sustain 15
        lda #$11
        sta $D404               ; triangle, gate
        lda #$0F
        sta $D418
        .endif
        jmp wait
        .endif

        .if MODE == 8
irq     lda $D011             ; the raster first, while the line lasts
        ldx $D012
        ldy count
        cpy #readings
        bcs +
        sta rasters + readings,y
        txa
        sta rasters,y
+       lda #$01
        sta $D019
        jsr stamp
        .if TONE != 0
        ; The period since the last interrupt: the readings count down.
        ldy count
        cpy #2
        bcc +
        cpy #readings
        bcc ++
        ; The table is full: keep the frequency.
+       jmp $EA81
+       tya
        asl a
        tay
        sec
        lda stamps - 4,y
        sbc stamps - 2,y
        sta $D400
        lda stamps - 3,y
        sbc stamps - 1,y
        sta $D401
        .endif
        jmp $EA81
        .endif

        .if MODE == 9
irq     lda #$01
        sta $D019
        #clock
        sta values
        stx values + 1
        .if RMW != 0
        .rept 40
        inc $FB                 ; 5 cycles: three reads, two writes
        .endrept
        .else
        .rept 100
        nop                     ; 2 cycles, both reads
        .endrept
        .endif
        #clock
        ldy count
        cpy #readings
        bcs +
        ; Elapsed = first reading - second.
        sta values + 2
        stx values + 3
        tya
        asl a
        tay
        sec
        lda values
        sbc values + 2
        sta rasters,y
        lda values + 1
        sbc values + 3
        sta rasters + 1,y
        inc count
+       jmp $EA81
        .endif

        .if MODE == 10
; The marks the RAM under each area holds.
mark_a  = $A1
mark_d  = $D1
mark_e  = $E1
setup   ldy #0                  ; the configuration, 0-7
        ldx #0                  ; where its results go
next    lda #$30                ; all RAM: the marks
        sta $01
        lda #mark_a
        sta $A000
        lda #mark_d
        sta $D020
        lda #mark_e
        sta $E000
        tya
        ora #$30
        sta $01
        lda $A000
        sta reads,x
        lda $D020
        sta reads + 1,x
        lda $E000
        sta reads + 2,x
        lda #$55                ; writes in this configuration
        sta $A000
        sta $D020
        sta $E000
        lda #$30
        sta $01
        lda $A000
        sta rams,x
        lda $D020
        sta rams + 1,x
        lda $E000
        sta rams + 2,x
        lda #$37
        sta $01
        inx
        inx
        inx
        iny
        cpy #8
        bne next
        lda #$0E                ; the border as our reset left it
        sta $D020
        jmp wait
irq     jmp $EA81
        .endif

        .if MODE == 11
setup   .if END == 3
        lda #<LATCH             ; CIA 2 timer A's NMI
        sta $DD04
        lda #>LATCH
        sta $DD05
        lda #$81
        sta $DD0D
        lda #$11
        sta $DD0E
        .else
        lda #<LATCH             ; CIA 1 timer A's IRQ
        sta $DC04
        lda #>LATCH
        sta $DC05
        lda #$81
        sta $DC0D
        lda #$11
        sta $DC0E
        .endif
        cli
        ; The registers the interrupts must leave as they were.
again   lda #$5A
        ldx #$A5
        ldy #$3C
        sec
        .rept 4
        cmp #$5A
        bne changed
        cpx #$A5
        bne changed
        cpy #$3C
        bne changed
        bcc changed
        .endrept
        lda rounds
        cmp #$FF
        beq again
        inc rounds
        jmp again
changed lda #1
        sta broken
        jmp wait
; Each handler changes every register before it ends.
        .if END == 3
nmi     pha
        txa
        pha
        tya
        pha
        lda $DD0D
        inc count
        lda #0
        ldx #0
        ldy #0
        clc
        jmp $FEBC
irq     jmp $EA81
        .else
irq     .if END == 2
        lda $DC0D
        .endif
        inc count
        lda #0
        ldx #0
        ldy #0
        clc
        .if END == 0
        jmp $EA31
        .elsif END == 1
        jmp $EA7E
        .else
        jmp $EA81
        .endif
        .endif
        .endif

        .if MODE != 7 && !(MODE == 11 && END == 3)
nmi     rti
        .endif

wait    cli
-       jmp -
        .endlogical

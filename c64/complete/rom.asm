; The KERNAL area of the complete C64 ($E000-$FFFF): 6510 code of our own
; for 64tass, with the entry points and vectors that tunes use at their
; published addresses. There is no BASIC, no screen editor, no keyboard
; scan and no disk or tape code: every byte without a purpose below is RTS
; ($60), so a tune that calls into another KERNAL routine gets a harmless
; return.
;
; What it holds:
;   $E000   reset_done: a JAM opcode, where the reset routine hands over to
;           the machine (which then loads the tune and starts the song)
;   $E001   return: RTS, the answer of the jump table's other entries
;   $EA31   the interrupt routine behind the IRQ vector $0314: counts the
;           jiffy clock $A0-$A2, then ends as the two ends below do
;   $EA7E   LDA $DC0D (acknowledges CIA 1), then
;   $EA81   PLA TAY PLA TAX PLA RTI
;   $FCE2   the reset routine (hardware vector $FFFC)
;   $FE43   the NMI entry (hardware vector $FFFA): SEI, JMP ($0318)
;   $FE47   the NMI routine behind $0318: switches CIA 2's interrupt
;           sources off and acknowledges it (so an NMI that reaches it
;           comes once, as with the KERNAL, which keeps them off without
;           RS-232), then
;   $FEBC   PLA TAY PLA TAX PLA RTI
;   $FE66   the default BRK target behind $0316: a JAM opcode, by which the
;           machine knows that a BRK reached no handler of the tune's own
;   $FF48   the IRQ/BRK entry (hardware vector $FFFE): pushes A, X, Y and
;           goes through ($0316) for a BRK, ($0314) for an interrupt
;   $FF81-$FFF3  the jump table, JMP instructions: IOINIT ($FF84), RESTOR
;           ($FF8A), SETTIM ($FFDB), RDTIM ($FFDE) and UDTIM ($FFEA) do
;           their jobs; every other entry returns at once
;   $FFFA   the hardware vectors NMI $FE43, RESET $FCE2, IRQ/BRK $FF48
;
; The reset routine leaves the machine as a C64 is after power-on, as far as
; tunes see it: SEI, decimal mode off, the stack pointer at $FF, the port
; $00 = $2F and $01 = $37; zero page ($02-$FF) and pages 2 and 3 cleared;
; the VIC-II with the screen on (DEN, 25 rows, YSCROLL 3: $D011 = $1B), the
; raster compare line at $137 and no VIC interrupt enabled; $02A6 = 1 on a
; PAL machine and 0 on NTSC, found as the KERNAL finds it, by watching
; whether the raster reaches line $137 in a whole frame; both CIAs' interrupt
; masks clear and their timers stopped with $FFFF in latch and counter,
; except CIA 1's timer A, loaded with $4025 (PAL) or $4295 (NTSC), running
; continuously with its interrupt enabled; the RAM vectors $0314-$0333 set
; (IRQ $EA31, BRK $FE66, NMI $FE47, the rest at the RTS at $E001). Then it
; stops on the JAM at reset_done, with the interrupt flag still set.
;
; Build: 64tass --cbm-prg -Wall -o rom.prg rom.asm
; (cmake/make_6510_block.cmake turns the result into the C++ constant,
; c64/complete/rom_block.inc; the target rom_block runs it.)

        .cpu "6502"

filler          = $60           ; RTS

; The machine.
port_direction  = $00
port            = $01
jiffy_high      = $A0           ; the jiffy clock, high byte first
jiffy_middle    = $A1
jiffy_low       = $A2
pal_flag        = $02A6         ; 1 PAL, 0 NTSC
irq_vector      = $0314
brk_vector      = $0316
nmi_vector      = $0318
vic             = $D000
vic_control     = $D011
vic_raster      = $D012
vic_interrupt   = $D019
cia1            = $DC00
cia2            = $DD00
timer_a_low     = 4
timer_a_high    = 5
timer_b_low     = 6
timer_b_high    = 7
icr             = 13
control_a       = 14
control_b       = 15

; CIA 1 timer A for one interrupt every 1/60 s, and the compare line that
; only a PAL frame reaches.
pal_timer       = $4025
ntsc_timer      = $4295
pal_only_line   = $137

; ---------------------------------------------------------------------------
; The machine's hooks.

        * = $E000
reset_done
        .byte $02               ; JAM: the reset routine is done
        .cerror * != $E001, "return moved"
return
        rts

; The jiffy clock: $A0-$A2 count 1/60 s; after 24 hours ($4F1A01 counts)
; they start again from 0.
udtim
        inc jiffy_low
        bne +
        inc jiffy_middle
        bne +
        inc jiffy_high
+       lda jiffy_high
        cmp #$4F
        bne +
        lda jiffy_middle
        cmp #$1A
        bne +
        lda jiffy_low
        cmp #$01
        bne +
        lda #0
        sta jiffy_high
        sta jiffy_middle
        sta jiffy_low
+       rts

rdtim
        lda jiffy_low
        ldx jiffy_middle
        ldy jiffy_high
        rts

settim
        sta jiffy_low
        stx jiffy_middle
        sty jiffy_high
        rts

; The VIC-II's registers after reset, $D000-$D02E.
vic_table
        .fill 17, 0             ; sprite positions
        .byte $1B               ; $D011: screen on, 25 rows, YSCROLL 3
        .byte 0, 0, 0, 0        ; raster compare, light pen, sprites off
        .byte $C8               ; $D016: 40 columns
        .byte 0
        .byte $14               ; $D018: screen at $0400, characters at $1000
        .byte $0F               ; $D019: every flag cleared
        .byte 0                 ; $D01A: no interrupt enabled
        .fill 5, 0
        .byte $0E, $06          ; border light blue, background blue
        .fill 13, 0
vic_table_end
        .cerror vic_table_end - vic_table != 47, "the VIC-II has 47 registers"

; The RAM vectors $0314-$0333.
vectors
        .word $EA31             ; IRQ
        .word $FE66             ; BRK
        .word $FE47             ; NMI
        .fill 13 * 2, [<return, >return]
vectors_end
        .cerror vectors_end - vectors != 32, "16 RAM vectors"

; ---------------------------------------------------------------------------
; The interrupt routine.

        .fill $EA31 - *, filler
        .cerror * != $EA31, "interrupt routine moved"
interrupt
        jsr udtim
        jmp interrupt_end

        .fill $EA7E - *, filler
        .cerror * != $EA7E, "interrupt end moved"
interrupt_end
        lda cia1 + icr
        .cerror * != $EA81, "register restore moved"
restore_registers
        pla
        tay
        pla
        tax
        pla
        rti

; ---------------------------------------------------------------------------
; Reset.

        .fill $FCE2 - *, filler
        .cerror * != $FCE2, "reset moved"
reset
        sei
        cld
        ldx #$FF
        txs
        lda #$37                ; the data register first: while the port's
        sta port                ; bits are inputs the banking reads all 1,
        lda #$2F                ; so the KERNAL stays in view when they
        sta port_direction      ; become outputs
        lda #0
        ldy #2
-       sta $0000,y
        iny
        bne -
-       sta $0200,y
        sta $0300,y
        iny
        bne -
        jsr vic_init
        jsr pal_check
        jsr ioinit
        jsr restor
        jmp reset_done

vic_init
        ldx #vic_table_end - vic_table - 1
-       lda vic_table,x
        sta vic,x
        dex
        bpl -
        rts

; $02A6: the compare line $137 exists only in a PAL frame. From the start
; of line 0, a whole frame later the raster flag tells whether the counter
; passed it.
pal_check
        lda #<pal_only_line
        sta vic_raster
        lda vic_control
        ora #(>pal_only_line) << 7
        sta vic_control
-       lda vic_raster          ; wait for line 0 (line 256 also shows 0 in $D012)
        bne -
        bit vic_control
        bmi -
        lda #$01
        sta vic_interrupt       ; clear the raster flag
-       lda vic_raster          ; leave line 0
        beq -
-       lda vic_raster          ; and come back to it
        bne -
        bit vic_control
        bmi -
        lda vic_interrupt
        and #$01
        sta pal_flag
        rts

; Both CIAs quiet, their timers stopped with $FFFF, the ports set as the
; KERNAL leaves them, then CIA 1's timer A started for the 1/60 s
; interrupt.
ioinit
        lda #$7F
        sta cia1 + icr          ; every interrupt source off
        sta cia2 + icr
        lda cia1 + icr          ; and what was flagged acknowledged
        lda cia2 + icr
        lda #0
        sta cia1 + control_a
        sta cia1 + control_b
        sta cia2 + control_a
        sta cia2 + control_b
        lda #$FF                ; a stopped timer takes the latch with its high byte
        sta cia1 + timer_a_low
        sta cia1 + timer_a_high
        sta cia1 + timer_b_low
        sta cia1 + timer_b_high
        sta cia2 + timer_a_low
        sta cia2 + timer_a_high
        sta cia2 + timer_b_low
        sta cia2 + timer_b_high
        sta cia1 + 2            ; CIA 1: port A drives the keyboard's columns,
        lda #$7F
        sta cia1 + 0
        lda #0
        sta cia1 + 3            ; port B reads its rows
        sta cia2 + 3
        lda #$3F                ; CIA 2: port A's VIC bank and serial outputs
        sta cia2 + 2
        lda #$07                ; VIC bank 0, the serial lines released
        sta cia2 + 0
        lda pal_flag
        beq +
        lda #<pal_timer
        ldx #>pal_timer
        bne ++
+       lda #<ntsc_timer
        ldx #>ntsc_timer
+       sta cia1 + timer_a_low
        stx cia1 + timer_a_high
        lda #$81                ; timer A's interrupt on
        sta cia1 + icr
        lda #$11                ; load and start, continuous
        sta cia1 + control_a
        rts

restor
        ldx #vectors_end - vectors - 1
-       lda vectors,x
        sta irq_vector,x
        dex
        bpl -
        rts

; ---------------------------------------------------------------------------
; NMI and BRK.

        .fill $FE43 - *, filler
        .cerror * != $FE43, "NMI entry moved"
nmi_entry
        sei
        jmp (nmi_vector)
        .cerror * != $FE47, "NMI routine moved"
nmi_routine
        pha
        txa
        pha
        tya
        pha
        lda #$7F                ; CIA 2's sources off, as the KERNAL leaves them
        sta cia2 + icr
        lda cia2 + icr          ; and acknowledged: the NMI line goes high
        jmp nmi_end

        .fill $FE66 - *, filler
        .cerror * != $FE66, "BRK target moved"
brk_default
        .byte $02               ; JAM: a BRK reached the default vector

        .fill $FEBC - *, filler
        .cerror * != $FEBC, "NMI end moved"
nmi_end
        pla
        tay
        pla
        tax
        pla
        rti

; ---------------------------------------------------------------------------
; The IRQ/BRK entry.

        .fill $FF48 - *, filler
        .cerror * != $FF48, "IRQ entry moved"
irq_entry
        pha
        txa
        pha
        tya
        pha
        tsx
        lda $0104,x             ; the status the interrupt or BRK pushed
        and #$10                ; B: a BRK
        beq +
        jmp (brk_vector)
+       jmp (irq_vector)

; ---------------------------------------------------------------------------
; The jump table.

        .fill $FF81 - *, filler
        .cerror * != $FF81, "jump table moved"
        jmp return              ; $FF81 CINT
        jmp ioinit              ; $FF84 IOINIT
        jmp return              ; $FF87 RAMTAS
        jmp restor              ; $FF8A RESTOR
        jmp return              ; $FF8D VECTOR
        jmp return              ; $FF90 SETMSG
        jmp return              ; $FF93 SECOND
        jmp return              ; $FF96 TKSA
        jmp return              ; $FF99 MEMTOP
        jmp return              ; $FF9C MEMBOT
        jmp return              ; $FF9F SCNKEY
        jmp return              ; $FFA2 SETTMO
        jmp return              ; $FFA5 ACPTR
        jmp return              ; $FFA8 CIOUT
        jmp return              ; $FFAB UNTLK
        jmp return              ; $FFAE UNLSN
        jmp return              ; $FFB1 LISTEN
        jmp return              ; $FFB4 TALK
        jmp return              ; $FFB7 READST
        jmp return              ; $FFBA SETLFS
        jmp return              ; $FFBD SETNAM
        jmp return              ; $FFC0 OPEN
        jmp return              ; $FFC3 CLOSE
        jmp return              ; $FFC6 CHKIN
        jmp return              ; $FFC9 CHKOUT
        jmp return              ; $FFCC CLRCHN
        jmp return              ; $FFCF CHRIN
        jmp return              ; $FFD2 CHROUT
        jmp return              ; $FFD5 LOAD
        jmp return              ; $FFD8 SAVE
        jmp settim              ; $FFDB SETTIM
        jmp rdtim               ; $FFDE RDTIM
        jmp return              ; $FFE1 STOP
        jmp return              ; $FFE4 GETIN
        jmp return              ; $FFE7 CLALL
        jmp udtim               ; $FFEA UDTIM
        jmp return              ; $FFED SCREEN
        jmp return              ; $FFF0 PLOT
        jmp return              ; $FFF3 IOBASE
        .cerror * != $FFF6, "jump table overran"

; ---------------------------------------------------------------------------
; The hardware vectors.

        .fill $FFFA - *, filler
        .word nmi_entry
        .word reset
        .word irq_entry
        .cerror * & $FFFF != 0, "the block must end at $FFFF"

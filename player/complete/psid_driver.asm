; The PSID driver of the complete C64: 6510 code of our own for 64tass that
; plays a PSID tune as a C64 program would. The machine copies it into RAM
; that every banking shows (below $A000 or in $C000-$CFFF), relocates it,
; fills its parameters, sets up the PSID environment over the power-on
; state of our reset (the VIC-II's raster compare line, the interrupt
; sources the song's speed bit asks for), points the IRQ vector $0314 at
; the driver's handler and the BRK vector $0316 at its BRK routine (the
; words at `vectors`), and starts the processor at the driver's first byte
; with I set, D clear and S at $FF. The driver then
;   - writes the bank register $01 from the parameter for init and calls
;     init with the song's index in A, X and Y;
;   - after init: when the tune has a play address, puts $37 in $01 and
;     points $0314 at its handler again (init may have changed it); then
;     it clears I and waits in a JMP to itself.
; The handler shows the I/O area ($01 = $35) to acknowledge the VIC-II and
; CIA 1, and when the source that paces the song flagged the interrupt
; (and no call is under way) it writes the bank register for play and
; calls play; then it puts back the $01 it interrupted. Every call
; that comes back (init, then each play) counts in `calls`, which the
; machine reads. A BRK inside init or play reaches the BRK routine (a tune
; that takes over $0316 takes over BRK too), which drops the call's stack
; frame and goes on as if the routine had returned.
;
; For calls made with the KERNAL banked out the interrupts go through the
; RAM under it: the machine copies `ram_vectors` to $FFFA-$FFFF when the
; tune's data leaves those bytes free. They lead to `ram_irq`, which does
; what the KERNAL's IRQ entry at $FF48 does, and an NMI to an RTI.
;
; The assembled program begins with two words, the driver's length and the
; number of relocations; then the driver (assembled at ORIGIN); then the
; relocations: the offsets, from the driver's first byte, of the words that
; hold an address inside the driver, to which the machine adds the
; distance from ORIGIN to where it puts the driver. The layout of the
; parameters and tables is fixed (the assertions below keep it, and the
; machine's constants name it).
;
; Build: 64tass --cbm-prg -Wall -o psid_driver.prg psid_driver.asm
; (cmake/make_6510_block.cmake writes player/complete/psid_driver_block.inc;
; the target psid_driver_block runs it.)

        .cpu "6502"

        .weak
ORIGIN  = $1000                 ; a test assembles it elsewhere
        .endweak

port            = $01
irq_vector      = $0314
brk_vector      = $0316
vic_interrupt   = $D019
cia1_icr        = $DC0D

; The driver's states.
STATE_IDLE = 0
STATE_INIT = 1
STATE_PLAY = 2

        * = ORIGIN - 4
        .word driver_end - driver
        .word (relocations_end - relocations) / 2

driver
start   jmp begin
r_start = * - 2
        .cerror * - driver != 3, "parameters moved"
song            .byte 0         ; the song's index
pace            .byte 1         ; the flag that calls play: 1 raster, 2 CIA 1 timer A
plays           .byte 0         ; 1: the driver calls play; 0: init installs its handler
init_bank       .byte $37       ; $01 for init
play_bank       .byte $37       ; $01 for play
init_address    .word 0
play_address    .word 0
calls           .byte 0         ; calls that came back, modulo 256
state           .byte STATE_IDLE
saved_stack     .byte 0         ; S before the call under way
        .cerror calls - driver != 12, "calls moved"
        .cerror state - driver != 13, "state moved"

; Entered with I set, D clear and S at $FF, the environment and the vectors
; in place.
begin
        lda #STATE_INIT
        sta state
r_init_state = * - 2
        lda init_bank
r_init_bank = * - 2
        sta port
        tsx
        stx saved_stack
r_init_stack = * - 2
        lda song
r_song = * - 2
        tax
        tay
        jsr call_init
r_call_init = * - 2
after_init
        lda #STATE_IDLE
        sta state
r_after_init_state = * - 2
        inc calls
r_init_calls = * - 2
        lda plays
r_plays = * - 2
        beq idle
        lda #$37                ; between the calls the KERNAL's banking
        sta port
        lda vectors
r_idle_vector_low = * - 2
        sta irq_vector
        lda vectors + 1
r_idle_vector_high = * - 2
        sta irq_vector + 1
idle    cli
wait    jmp wait
r_wait = * - 2

call_init
        jmp (init_address)
r_init_address = * - 2
call_play
        jmp (play_address)
r_play_address = * - 2

; The IRQ handler, behind $0314: A, X and Y are on the stack. It sees the
; I/O area whatever the banking it interrupted, and puts that back.
irq     lda port
        pha
        lda #$35                ; I/O, no ROM
        sta port
        lda vic_interrupt
        sta vic_interrupt       ; the VIC-II's flags acknowledged
        lsr a                   ; C: the raster flag
        lda cia1_icr            ; CIA 1's flags acknowledged
        rol a                   ; bit 0 the raster, bit 1 timer A
        and pace
r_pace = * - 2
        beq irq_end
        lda state
r_play_state = * - 2
        bne irq_end             ; no play call inside another call
        lda play_bank
r_play_bank = * - 2
        sta port
        lda #STATE_PLAY
        sta state
r_in_play = * - 2
        tsx
        stx saved_stack
r_play_stack = * - 2
        jsr call_play
r_call_play = * - 2
after_play
        lda #STATE_IDLE
        sta state
r_after_play_state = * - 2
        inc calls
r_play_calls = * - 2
irq_end pla
        sta port
        pla
        tay
        pla
        tax
        pla
        rti

; The BRK routine, behind $0316: back to where the call under way returns.
brk_routine
        ldx saved_stack
r_brk_stack = * - 2
        txs
        lda state
r_brk_state = * - 2
        lsr a
        bcc +
        jmp after_init          ; STATE_INIT
r_brk_init = * - 2
+       beq +
        jmp after_play          ; STATE_PLAY
r_brk_play = * - 2
+       ldx #$FF                ; a BRK between calls: wait again
        txs
        bne idle                ; (always)

; The KERNAL's IRQ entry, for interrupts taken with the KERNAL banked out.
ram_irq pha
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
ram_rti rti

; $0314 and $0316.
vectors
        .word irq
r_vector_irq = * - 2
        .word brk_routine
r_vector_brk = * - 2
; $FFFA-$FFFF: NMI, RESET, IRQ.
ram_vectors
        .word ram_rti
r_ram_nmi = * - 2
        .word idle
r_ram_reset = * - 2
        .word ram_irq
r_ram_irq = * - 2
        .cerror vectors - driver != 181, "vectors moved"
        .cerror ram_vectors - driver != 185, "ram_vectors moved"
driver_end
        .cerror driver_end - driver > 256, "the driver outgrew a page"


relocations
        .word r_start - driver, r_init_state - driver, r_init_bank - driver
        .word r_init_stack - driver, r_song - driver, r_call_init - driver
        .word r_after_init_state - driver, r_init_calls - driver, r_plays - driver
        .word r_idle_vector_low - driver, r_idle_vector_high - driver, r_wait - driver
        .word r_init_address - driver, r_play_address - driver, r_pace - driver
        .word r_play_state - driver, r_play_bank - driver, r_in_play - driver
        .word r_play_stack - driver, r_call_play - driver, r_after_play_state - driver
        .word r_play_calls - driver, r_brk_stack - driver, r_brk_state - driver
        .word r_brk_init - driver, r_brk_play - driver, r_vector_irq - driver
        .word r_vector_brk - driver, r_ram_nmi - driver, r_ram_reset - driver
        .word r_ram_irq - driver
relocations_end

; The built-in player for .MUS music, 6510 code for 64tass.
;
; The converter carries the assembled block (load address $C0C5 followed by
; the 1790 bytes of $C0C5-$C7C2) and copies it into the emulated C64 before
; the init run. Init at $C7B0 sets the song up from the music data at $1000
; and hooks the interrupt handler at $C1EC into the IRQ vector $0314; every
; play run then enters the handler, which steps each active voice by one
; frame and writes the voices' frequencies and control values to the SID.
;
; Entry points, hook vectors and the variables at $C000-$C0C4 sit at fixed
; addresses that tunes rely on; the assertions below make a change that
; moves one of them fail to assemble.
;
; Build: 64tass --cbm-prg -Wall -o mus_player.prg mus_player.asm
; (cmake/make_6510_block.cmake turns the result into the C++ constant.)

        .cpu "6502"

; ---------------------------------------------------------------------------
; Player variables. Per-voice variables are three bytes, indexed by the voice
; (0-2) in X.

status          = $C000 ; bits 0-2 voice active, bit 7 busy, bits 3-6 stop code
user_byte       = $C001 ; set by sub-command 4 for use outside the player
last_note       = $C002 ; second byte of the last note or rest event
freq_lo         = $C005 ; current frequency, written to the SID by the handler
freq_hi         = $C008
pulse_lo        = $C00B ; current pulse width
pulse_hi        = $C00E
ctrl_nogate     = $C011 ; control value without gate
attack_decay    = $C014
sustain_release = $C017
cutoff_lo       = $C01A ; filter cutoff, low 3 bits
cutoff_hi       = $C01B ; filter cutoff, high 8 bits
filter_ctl      = $C01C ; copy of $D417
mode_volume     = $C01D ; copy of $D418
base_duration   = $C01E
short_duration  = $C01F
voice           = $C020 ; index of the voice being stepped
frames_left     = $C021
note_flags      = $C024 ; bit 6 tie, bit 7 rest
release_point   = $C027
porta_state     = $C02A ; 0 idle, $7F sliding up, $FF sliding down
porta_lo        = $C02D ; portamento speed
porta_hi        = $C030
vib_step        = $C033 ; signed; 0 = no vibrato
vib_count       = $C036
vib_offset_lo   = $C039
vib_offset_hi   = $C03C
vib_half        = $C03F ; half-period in effect
vib_depth       = $C042
vib_half_set    = $C045 ; half-period set by command
oct_transpose   = $C048
semi_transpose  = $C04B
detune_lo       = $C04E
detune_hi       = $C051
target_lo       = $C054 ; frequency of the current note
target_hi       = $C057
sweep_lo        = $C05A ; pulse sweep step
sweep_hi        = $C05D
pulse_start_lo  = $C060
pulse_start_hi  = $C063
track_base      = $C066 ; filter tracking base; 0 = no tracking
filter_sweep    = $C069 ; signed; 0 = no sweep
cutoff_start    = $C06C
waveform        = $C06F ; 1-7, 8 noise
ring_flag       = $C072
sync_flag       = $C075
ctrl            = $C078 ; control value written to the SID
pos_lo          = $C07B ; read position in the voice's stream
pos_hi          = $C07E
repeat_lo       = $C081 ; repeat start
repeat_hi       = $C084
repeat_count    = $C087
stack_ptr       = $C08A ; phrase stack pointer: 0-3 voice 1, 4-7 voice 2, 8-11 voice 3
stack_lo        = $C08D ; phrase stack, 12 return positions
stack_hi        = $C099
phrase_lo       = $C0A5 ; positions of phrases 0-15; high byte 0 = undefined
phrase_hi       = $C0B5
variables_end   = $C0C5

; Zero page.
sid_ptr         = $FB   ; $FB/$FC: the SID registers
data_ptr        = $FD   ; $FD/$FE: music data, then the event read
event_first     = $FD
event_second    = $FE
scratch         = $FF

; The machine.
irq_vector      = $0314
sid             = $D400 ; voice registers at sid + 7 * voice
filter_cutoff_lo = $D415
filter_cutoff_hi = $D416
resonance_route = $D417
filter_mode_volume = $D418
cia1_icr        = $DC0D
music_data      = $1000

STOP_BUSY       = $08
STOP_DURATION   = $10
STOP_DOTTED     = $18
STOP_RETURN     = $20
STOP_STACK_FULL = $28
STOP_NO_PHRASE  = $30
STOP_MASK       = $78

        .cerror variables_end != phrase_hi + 16, "the variables must end at $C0C5"

; ---------------------------------------------------------------------------
; The block's fixed head.

        * = $C0C5
entry_voice_step
        jmp voice_step
        .cerror * != $C0C8, "command step entry moved"
entry_command_step
        jmp command_step
        .cerror * != $C0CB, "head misplaced"
        .byte 0, 0
        .cerror * != $C0CD, "saved IRQ vector moved"
saved_irq
        .word $EA31             ; the handler leaves through this vector
        .cerror * != $C0CF, "hook vectors moved"
hook_voice_end
        .word hook_rts          ; end of a voice step
hook_events_end
        .word hook_rts          ; end of reading a voice's events
hook_no_command
        .word hook_rts          ; sub-commands without a function
        .cerror * != $C0D5, "hook RTS moved"
hook_rts
        rts

; ---------------------------------------------------------------------------
; Init's second half, the song set-up, small helpers and the tables fill
; the space before the handler's fixed address (to the byte: the player only
; just fits its 1790 bytes).

; The rest of init: the player's handler in the vector, then the song.
init_rest
        lda #<irq_handler
        sta irq_vector
        lda #>irq_handler
        sta irq_vector+1
        cli
        lda #<music_data
        sta data_ptr
        lda #>music_data
        sta data_ptr+1

; Song set-up from the music data at data_ptr: resets the SID and the
; variables and points each voice at its stream; then all voices are active.

song_setup
        lda #0
        ldx #variables_end - status
-       sta status-1,x
        dex
        bne -
        lda #$90
        sta base_duration
        lda #$0C
        sta short_duration
        ldx #2
_voice
        ldy voice_regs,x
        lda #0
        sta filter_cutoff_lo,x  ; $D415-$D417
        sta sid+2,y
        lda #8
        sta filter_mode_volume  ; volume 8
        sta mode_volume
        sta sid+3,y
        sta pulse_hi,x
        sta pulse_start_hi,x
        sta sid+4,y             ; test bit, then pulse with the gate off
        lda #$40
        sta sid+4,y
        sta ctrl_nogate,x
        lda #$20
        sta sid+5,y
        sta attack_decay,x
        lda #$F5
        sta sid+6,y
        sta sustain_release,x
        lda #1
        sta frames_left,x
        lda #4
        sta release_point,x
        sta waveform,x
        txa
        asl a
        asl a
        sta stack_ptr,x         ; 0, 4, 8
        dex
        bpl _voice
        lda data_ptr            ; voice 1 after the three length words
        clc
        adc #6
        sta scratch
        lda data_ptr+1
        adc #0
        ldx #0
        ldy #0
_streams                        ; each next voice where the previous one ends
        sta pos_hi,x
        sta repeat_hi,x
        pha
        lda scratch
        sta pos_lo,x
        sta repeat_lo,x
        clc
        adc (data_ptr),y
        sta scratch
        iny
        pla
        adc (data_ptr),y
        iny
        inx
        cpx #3
        bne _streams
        lda #7                  ; voices 1-3 active
        sta status
        rts

; Writes the current pulse width of voice X to its registers.
write_pulse
        ldy voice_regs,x
        lda pulse_lo,x
        sta sid+2,y
        lda pulse_hi,x
        sta sid+3,y
        rts

; The high nibble of the event's first or second byte in A; C = bit 3.
first_high
        lda event_first
        .byte $2C               ; BIT abs: skips the next LDA
second_high
        lda event_second
        lsr a
        lsr a
        lsr a
        lsr a
        rts

; Tables.

voice_bits      .byte 1, 2, 4
voice_regs      .byte 0, 7, 14
stack_limit     .byte 4, 8, 12
envelope_regs   .byte 5, 12, 19, 6, 13, 20      ; attack/decay, sustain/release
name_semitones  .byte 0, 2, 4, 5, 7, 9, 11      ; C D E F G A B
accidental_semitones .byte 14, 1, 0, -1 & $FF
semitone_frequencies                            ; octave field 0
        .word $861E, $8E18, $968B, $9F7E, $A8FA, $B306
        .word $BDAC, $C8F3, $D4E6, $E18F, $EEF8, $FD2E
tracking_by_octave   .byte 140, 120, 100, 80, 60, 40, 20, 0
tracking_by_semitone .byte 0, 2, 3, 5, 7, 8, 10, 12, 13, 15, 17, 18
sub_commands                    ; RTS dispatch, all in one page
        .byte <sub_base_duration-1, <sub_short_duration-1, <sub_release_point-1
        .byte <sub_repeat-1, <sub_user_byte-1, <sub_pulse_sweep-1
        .byte <sub_filter_sweep-1, <sub_vibrato-1, <sub_vibrato_half-1
        .byte <sub_tracking-1, <sub_transpose-1

; Work bytes (the variables at $C000-$C0C4 are all taken).
octave_field    .byte 0
pitch_hi        .byte 0

        .cerror * > $C1EC, "code before the handler runs into it"
        .fill $C1EC - *, 0
        .cerror * != $C1EC, "interrupt handler moved"

; ---------------------------------------------------------------------------
; Interrupt handler: one frame of the song per play run.

irq_handler
        lda cia1_icr
        lda status
        bmi _busy
        and #7
        beq _leave              ; stopped, or every voice halted
        lda status
        ora #$80
        sta status
        lda #<sid
        sta sid_ptr
        lda #>sid
        sta sid_ptr+1
        ldx #0
_step
        jsr voice_active
        beq _next_step
        stx voice
        jsr entry_voice_step
        lda status
        and #STOP_MASK
        bne _stopped
        ldx voice
_next_step
        inx
        cpx #3
        bne _step
        ldx #2                  ; voices 3, 2, 1
_write
        jsr voice_active
        beq _next_write
        ldy voice_regs,x
        lda freq_lo,x
        sta sid+0,y
        lda freq_hi,x
        sta sid+1,y
        lda ctrl,x
        sta sid+4,y
_next_write
        dex
        bpl _write
        lda status
        and #$7F                ; not busy
        .byte $2C               ; BIT abs: skips the next LDA
_busy
        lda #STOP_BUSY
_stopped
        sta status              ; a stop code alone: all voices off, not busy
_leave
        jmp (saved_irq)

; ---------------------------------------------------------------------------
; Voice step: one frame of the voice in `voice`.

voice_step
        ldx voice
        dec frames_left,x
        bne _effects
        jsr read_events         ; no effect runs in the frame of a new event
_end_step
        jmp (hook_voice_end)

_effects
        lda note_flags,x
        bmi _end_step           ; a rest: nothing sounds
        asl a
        bmi _portamento         ; a tied note keeps its gate
        lda release_point,x
        cmp frames_left,x
        bcc _portamento
        lda ctrl_nogate,x
        sta ctrl,x              ; release point reached: gate off

_portamento
        lda porta_state,x
        beq _vibrato
        bmi _slide_down
        clc
        lda freq_lo,x
        adc porta_lo,x
        sta freq_lo,x
        lda freq_hi,x
        adc porta_hi,x
        sta freq_hi,x
        bcs _reached            ; past $FFFF counts as past the target
        jsr freq_vs_target
        bcs _reached
        bcc _not_yet
_slide_down
        sec
        lda freq_lo,x
        sbc porta_lo,x
        sta freq_lo,x
        lda freq_hi,x
        sbc porta_hi,x
        sta freq_hi,x
        bcc _reached            ; below 0 counts as past the target
        lda target_lo,x
        cmp freq_lo,x
        lda target_hi,x
        sbc freq_hi,x
_not_yet
        bcc _pulse_sweep
_reached
        jsr target_to_freq
        lda #0
        sta porta_state,x
        beq _pulse_sweep        ; no vibrato while sliding

_vibrato
        lda vib_step,x
        beq _pulse_sweep
        dec vib_count,x
        bne _vibrato_add
        lda vib_offset_lo,x
        ora vib_offset_hi,x
        bne _vibrato_turn
        lda vib_half_set,x      ; at the centre: half-period and depth anew
        sta vib_half,x
        lda vib_depth,x
        ldy vib_step,x
        bpl _vibrato_set
        bmi _vibrato_negate
_vibrato_turn
        lda vib_step,x
_vibrato_negate
        eor #$FF
        clc
        adc #1
_vibrato_set
        sta vib_step,x
        lda vib_half,x
        sta vib_count,x
_vibrato_add
        ldy #0
        lda vib_step,x
        bpl +
        dey
+       clc
        adc vib_offset_lo,x
        sta vib_offset_lo,x
        tya
        adc vib_offset_hi,x
        sta vib_offset_hi,x
        clc
        lda target_lo,x
        adc vib_offset_lo,x
        sta freq_lo,x
        lda target_hi,x
        adc vib_offset_hi,x
        sta freq_hi,x

_pulse_sweep
        lda sweep_lo,x
        ora sweep_hi,x
        beq _filter_sweep
        clc
        lda pulse_lo,x
        adc sweep_lo,x
        sta pulse_lo,x
        lda pulse_hi,x
        adc sweep_hi,x
        sta pulse_hi,x
        jsr write_pulse
_filter_sweep                   ; the 11-bit cutoff (high byte * 8 + low 3
        lda filter_sweep,x      ; bits) += step: low bits and carry, then the
        beq _done               ; high byte the step's arithmetic shift by 3
        pha
        and #7
        clc
        adc cutoff_lo
        tay
        and #7
        sta cutoff_lo
        sta filter_cutoff_lo
        tya
        lsr a
        lsr a
        lsr a
        sta scratch
        pla
        ldy #3
-       cmp #$80
        ror a
        dey
        bne -
        clc
        adc scratch
        clc
        adc cutoff_hi
        sta cutoff_hi
        sta filter_cutoff_hi
_done
        jmp (hook_voice_end)

; C set when the current frequency of voice X is at or above its target.
freq_vs_target
        lda freq_lo,x
        cmp target_lo,x
        lda freq_hi,x
        sbc target_hi,x
        rts

; The current frequency of voice X becomes its note's frequency.
target_to_freq
        lda target_lo,x
        sta freq_lo,x
        lda target_hi,x
        sta freq_hi,x
        rts

; Z clear when voice X is active.
voice_active
        lda status
        and voice_bits,x
        rts

; ---------------------------------------------------------------------------
; Reading events, when the frames of voice X's current event have run out.
; The event's bytes go to $FD/$FE once the pointer there has fetched them.

read_events
        lda pos_hi,x            ; a stream in page 0 is never read; one that
        bne read_next           ; wraps into it once reading began goes on
events_end
        jmp (hook_events_end)
read_command
        lda event_first
        ldy event_second
        jsr entry_command_step
        ldx voice
read_next
        jsr voice_active
        beq events_end
        lda pos_hi,x
        sta data_ptr+1
        lda pos_lo,x
        sta data_ptr
        ldy #0
        lda (data_ptr),y
        pha
        iny
        lda (data_ptr),y
        sta event_second
        pla
        sta event_first
        lda pos_lo,x
        clc
        adc #2
        sta pos_lo,x
        bcc +
        inc pos_hi,x
+       lda event_first
        and #3
        bne read_command
_note
        jsr target_to_freq      ; start from the previous note's pitch
        lda event_second
        sta last_note,x
        and #7
        beq _duration           ; a rest
        jsr note_pitch
        lda event_first
        and #$1C
        beq read_next           ; duration 0: only sets the pitch

        lda porta_lo,x
        ora porta_hi,x
        beq _no_slide
        jsr freq_vs_target
        lda #0
        ror a
        ora #$7F                ; $FF down, $7F up
        sta porta_state,x
        bne _restart
_no_slide
        sta porta_state,x
        jsr target_to_freq

_restart
        lda note_flags,x
        asl a
        bmi _duration           ; after a tie the sweeps run on
        lda sweep_lo,x
        ora sweep_hi,x
        beq _cutoff
        lda pulse_start_lo,x
        sta pulse_lo,x
        lda pulse_start_hi,x
        sta pulse_hi,x
        jsr write_pulse
_cutoff
        lda track_base,x
        beq _no_tracking
        ldy octave_field
        clc
        adc tracking_by_octave,y
        ldy scratch             ; the corrected semitone
        clc
        adc tracking_by_semitone,y
        jmp _set_cutoff
_no_tracking
        lda filter_sweep,x
        beq _duration
        lda cutoff_start,x
_set_cutoff
        sta cutoff_hi
        sta filter_cutoff_hi
        lda #0
        sta cutoff_lo
        sta filter_cutoff_lo

_duration
        lda event_first
        and #$40
        sta note_flags,x        ; tie; the rest flag cleared
        lda event_first
        lsr a
        lsr a
        and #7
        beq _bad_duration       ; a rest of duration 0
        tay
        dey
        bne +
        lda short_duration      ; code 1: never dotted
        bcc _frames             ; C = bit 1 of the first byte, 0
+       lda base_duration
        dey
        beq _dotted
        cmp #1                  ; the first halving: base 0 counts as 256
        ror a
        eor #$80
-       bcs _bad_duration       ; not exact
        dey
        beq _dotted
        lsr a
        bpl -
_dotted
        tay                     ; 0 stands for 256
        lda event_first
        and #$20
        beq _undotted
        tya
        beq _too_long
        lsr a
        bcs _bad_duration       ; odd
        sta scratch
        tya
        adc scratch
        bcs _too_long
        tay
_undotted
        tya
_frames
        sta frames_left,x

        lda waveform,x          ; waveform * 16 + ring * 4 + sync * 2
        asl a
        asl a
        ora ring_flag,x
        asl a
        ora sync_flag,x
        asl a
        sta ctrl_nogate,x
        tay
        lda event_second
        and #7
        beq _rest
        iny                     ; gate on
        bne _set_ctrl
_rest
        lda note_flags,x
        ora #$80
        sta note_flags,x
_set_ctrl
        tya
        sta ctrl,x
        jmp (hook_events_end)

_bad_duration
        lda #STOP_DURATION
        .byte $2C               ; BIT abs: skips the next LDA
_too_long
        lda #STOP_DOTTED
        sta status
        jmp (hook_events_end)

; Target frequency of voice X's note from the note byte; A = note name
; (1-7). Leaves the corrected semitone in scratch and the octave field in
; octave_field for the filter tracking.
note_pitch
        tay
        lda name_semitones-1,y
        sta scratch
        lda event_second
        rol a
        rol a
        rol a
        and #3
        tay                     ; accidental code
        lda accidental_semitones,y
        clc
        adc scratch
        clc
        adc semi_transpose,x
        sta scratch
        lda event_second
        lsr a
        lsr a
        lsr a
        and #7
        sta octave_field
        clc
        adc oct_transpose,x
        tay                     ; octave
_correct
        lda scratch
        bpl +
        clc
        adc #12                 ; below C: up from the next lower octave
        sta scratch
        iny
        jmp _correct
+       cmp #12
        bcc +
        sbc #12                 ; above B: the next higher octave
        sta scratch
        dey
        jmp _correct
+       sty pitch_hi            ; the octave, for a moment
        asl a
        tay
        lda semitone_frequencies,y
        pha
        lda semitone_frequencies+1,y
        ldy pitch_hi
        sta pitch_hi
        pla
        cpy #0
        beq _detune
        bmi _detune
-       lsr pitch_hi
        ror a
        dey
        bne -
_detune
        clc
        adc detune_lo,x
        sta target_lo,x
        lda pitch_hi
        adc detune_hi,x
        sta target_hi,x
        rts

; ---------------------------------------------------------------------------
; Command step: A = first byte, Y = second byte of a command event of voice X.
; Commands may change X; the caller takes it anew from voice.

command_step
        sta event_first
        sty event_second
        and #3
        cmp #2
        bcc group_b
        bne portamento_speed
        jmp group_a
portamento_speed
        lda event_first
        lsr a
        lsr a
        sta porta_hi,x
        tya
        sta porta_lo,x
        rts

phrase_call
        jsr second_high
        tay
        jsr push_position
        bcs +
        lda phrase_hi,y
        beq undefined_phrase
        sta pos_hi,x
        lda phrase_lo,y
        sta pos_lo,x
+       rts
phrase_define
        jsr second_high
        tay
        lda pos_lo,x
        sta phrase_lo,y
        lda pos_hi,x
        sta phrase_hi,y
        lda #0                  ; then a null entry on the stack
        beq push_entry

; Stops the player with a code.
undefined_phrase
        lda #STOP_NO_PHRASE
        .byte $2C               ; BIT abs: skips the next LDA
push_full
        lda #STOP_STACK_FULL
stop_player
        sta status
        rts

; Pushes voice X's read position on its phrase stack, keeping Y; push_entry
; does the same with A as the entry's high byte. C set when the stack was
; full (and the player stopped).
push_position
        lda pos_hi,x
push_entry
        sta temp
        lda stack_ptr,x
        cmp stack_limit,x
        bcs push_full
        sty scratch
        tay
        lda pos_lo,x
        sta stack_lo,y
        lda temp
        sta stack_hi,y
        inc stack_ptr,x
        ldy scratch
        rts                     ; C clear from the compare

group_b
        lda event_second
        and #7
        beq decay_release
        cmp #4
        beq attack_sustain
        lsr a
        bcs switch_group
        lda event_second
        and #15
        cmp #2
        beq phrase_call
        cmp #6
        beq phrase_define
        cmp #10
        beq set_resonance
        jsr second_high         ; 14: volume

; The shared registers: field changes of the copy filter_ctl of $D417
; (Y = 0) or mode_volume of $D418 (Y = 1), written with the register.
; put_volume: A = volume 0-15; put_mode: A = new bits, Y = their mask;
; put_flag: the bits in A take the switch flag in scratch (0 or $FF);
; put_field: the bits of temp take those of A.
put_volume
        ldy #$0F
put_mode
        sty temp
        ldy #1
        bne put_field
set_resonance
        lda #$F0
        sta temp
        lda event_second
        ldy #0
        beq put_field
put_flag
        sta temp
        lda scratch
put_field
        eor filter_ctl,y
        and temp
        eor filter_ctl,y
        sta filter_ctl,y
        sta resonance_route,y
        rts

decay_release
        jsr second_high         ; C = bit 3: release
        ldy #$0F
        bne set_envelope
attack_sustain
        lda event_second
        asl a                   ; C = bit 7: sustain; bits 6-3 to the high nibble
        ldy #$F0
set_envelope
        sty temp                ; the nibble replaced
        pha
        txa
        bcc +
        adc #2                  ; sustain/release lies 3 bytes on
+       tay
        pla
        eor attack_decay,y
        and temp
        eor attack_decay,y
        sta attack_decay,y
        pha
        lda envelope_regs,y
        tay
        pla
        sta sid,y
        rts

switch_group
        and #2                  ; bit 2 of the second byte
        bne waveform_or_flow
        lda event_second        ; switch s >> 4 with flag bit 3
        and #8
        beq +
        lda #$FF
+       sta scratch
        jsr second_high
        beq volume_step
        cmp #2
        bcc switch_route
        beq switch_ring
        cmp #4
        bcc switch_sync
        beq switch_filter_bit3
        lda #$80                ; 5-15: voice 3 off
        ldy #1
        bne put_flag
switch_route
        lda voice_bits,x
        .byte $2C               ; BIT abs: skips the next LDA
switch_filter_bit3
        lda #8
        ldy #0
        beq put_flag
switch_sync
        inx                     ; the sync flag lies 3 bytes on
        inx
        inx
switch_ring
        lda scratch
        and #1
        sta ring_flag,x
        rts
volume_step
        lda mode_volume
        and #$0F
        bit scratch
        bmi +
        cmp #15
        beq _set
        adc #1                  ; C clear: below 15
        bcc _set
+       cmp #1
        bcc _set                ; 0 stays
        sbc #1
_set    jmp put_volume

waveform_or_flow
        jsr second_high         ; C = bit 3
        bcs flow_command
        lsr a                   ; C = bit 4
        bcs set_filter_type
        bne +
        lda #8                  ; 0 is noise
+       sta waveform,x
        rts
set_filter_type
        lda event_second
        lsr a
        ldy #$70
        jmp put_mode

flow_command
        lsr a
        beq end_repeat
        cmp #1
        beq phrase_return
        sbc #2                  ; halt k (C set): registers k-2, k-1 = k-2
        sta scratch
        adc voice_regs,x        ; C still set: Y = k-1 of the voice
        tay
        lda status
        eor voice_bits,x
        sta status
        lda scratch
        sta sid-1,y
        sta sid+0,y
        rts
end_repeat
        lda repeat_count,x
        beq +                   ; count 0: for ever
        dec repeat_count,x
        beq ++
+       lda repeat_lo,x
        sta pos_lo,x
        lda repeat_hi,x
        sta pos_hi,x
+       rts
phrase_return
        txa
        asl a
        asl a                   ; the voice's first entry
        cmp stack_ptr,x
        beq empty_stack
        dec stack_ptr,x
        ldy stack_ptr,x
        lda stack_hi,y
        beq +                   ; null entry: go straight on
        sta pos_hi,x
        lda stack_lo,y
        sta pos_lo,x
+       rts
empty_stack
        lda #STOP_RETURN
        jmp stop_player

group_a
        lda event_first
        and #$0C
        beq _pulse_start
        cmp #8
        beq _detune
        bcs _cutoff_start
        jsr first_high          ; sub-command
        cmp #11
        bcc +
        jmp (hook_no_command)
+       tay
        lda #>(sub_base_duration - 1)
        pha
        lda sub_commands,y
        pha
        lda event_second
        rts
_pulse_start
        lda event_second
        sta pulse_start_lo,x
        jsr first_high
        sta pulse_start_hi,x
        ldy voice_regs,x
        sta sid+3,y
        lda event_second
        sta sid+2,y
        rts
_detune
        lda event_second
        sta detune_lo,x
        jsr first_high
        lsr a                   ; C = bit 4: 2048 lower
        bcc +
        sbc #8
+       sta detune_hi,x
        rts
_cutoff_start
        lda event_first
        and #$10
        bne +
        lda event_second
        sta cutoff_start,x
        sta filter_cutoff_hi
+       rts

; Sub-commands, entered with A = value.
sub_base_duration
        sta base_duration
        rts
sub_short_duration
        sta short_duration
        rts
sub_release_point
        sta release_point,x
        rts
sub_repeat
        sta repeat_count,x
        lda pos_lo,x
        sta repeat_lo,x
        lda pos_hi,x
        sta repeat_hi,x
        rts
sub_user_byte
        sta user_byte
        rts
sub_pulse_sweep
        sta sweep_lo,x
        asl a
        lda #0
        bcc +
        lda #$FF
+       sta sweep_hi,x
        rts
sub_filter_sweep
        sta filter_sweep,x
        rts
sub_vibrato
        bne +
        sta vib_step,x
        rts
+       sta vib_depth,x
        ldy vib_step,x
        bne +
        sta vib_step,x          ; starts in the next frame
        lda #0
        sta vib_offset_lo,x
        sta vib_offset_hi,x
        lda #1
        sta vib_count,x
+       rts
sub_vibrato_half
        sta vib_half_set,x
        rts
sub_tracking
        sta track_base,x
        rts
sub_transpose
        lsr a
        and #7
        php                     ; C = bit 0
        bcs +
        sbc #6                  ; octaves up: -7 to 0
+       sta oct_transpose,x
        jsr second_high
        plp
        bcc +
        sbc #11
+       sta semi_transpose,x
        rts
        .cerror ((sub_base_duration - 1) >> 8) != ((sub_transpose - 1) >> 8), "sub-commands cross a page"

; ---------------------------------------------------------------------------
; Init.

        .cerror * > $C7B0, "the player's code runs into init"
        .fill $C7B0 - *, 0
        .cerror * != $C7B0, "init moved"
init
        sei
        lda saved_irq           ; a repeated init must not save our handler
        sta irq_vector          ; as the vector to leave through; saving the
        lda saved_irq+1         ; vector now would store the same value again
        sta irq_vector+1
        jmp init_rest
temp    .byte 0                 ; work byte
        .fill $C7C3 - *, 0
        .cerror * != $C7C3, "the block must end at $C7C2"

#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets: small inputs that look like
what each target takes, so that fuzzing starts inside the formats instead of
at their first magic test.

    python3 fuzz/make_seeds.py           # (re)writes fuzz/<folder>/corpus/<target>/
    python3 fuzz/make_seeds.py --check   # fails when a committed seed differs

Every seed is built here from a readable description: 6510 code from a
little assembler, PSID headers, info texts and PlaySID icons, .MUS songs,
PP20 files from a small cruncher, command lines, renderer register streams.
Several targets lay their input out in a frame of their own (a header of
choice bytes, or pieces separated by $FF); the builders below follow the
layout that each target's source describes. Files that libFuzzer adds to a
corpus folder are left alone, and --check only looks at the seeds made here.
"""
import argparse
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))

# ---------------------------------------------------------------------------
# A little 6510 assembler: one instruction or label per line, ';' comments.
# Operands: #imm, zp ($xx), abs ($xxxx or a label), abs,x  abs,y  (zp),y,
# branch targets; values $hex, decimal, label, <label, >label.
# Directives: ".byte v, ...", ".word v, ...".

IMPLIED = {
    "brk": 0x00, "php": 0x08, "asl": 0x0A, "clc": 0x18, "plp": 0x28, "rol": 0x2A,
    "sec": 0x38, "pha": 0x48, "lsr": 0x4A, "cli": 0x58, "rts": 0x60, "pla": 0x68,
    "ror": 0x6A, "sei": 0x78, "dey": 0x88, "txa": 0x8A, "tya": 0x98, "tay": 0xA8,
    "tax": 0xAA, "iny": 0xC8, "dex": 0xCA, "cld": 0xD8, "inx": 0xE8, "nop": 0xEA,
    "sed": 0xF8, "rti": 0x40,
}
BRANCH = {"bpl": 0x10, "bmi": 0x30, "bcc": 0x90, "bcs": 0xB0, "bne": 0xD0, "beq": 0xF0}
MODES = {
    "lda": {"imm": 0xA9, "zp": 0xA5, "abs": 0xAD, "absx": 0xBD, "absy": 0xB9, "indy": 0xB1},
    "sta": {"zp": 0x85, "abs": 0x8D, "absx": 0x9D, "absy": 0x99, "indy": 0x91},
    "ldx": {"imm": 0xA2, "zp": 0xA6, "abs": 0xAE},
    "ldy": {"imm": 0xA0, "zp": 0xA4, "abs": 0xAC},
    "stx": {"zp": 0x86, "abs": 0x8E},
    "sty": {"zp": 0x84, "abs": 0x8C},
    "inc": {"zp": 0xE6, "abs": 0xEE},
    "dec": {"zp": 0xC6, "abs": 0xCE},
    "adc": {"imm": 0x69, "zp": 0x65, "absx": 0x7D},
    "sbc": {"imm": 0xE9},
    "and": {"imm": 0x29},
    "ora": {"imm": 0x09},
    "eor": {"imm": 0x49},
    "cmp": {"imm": 0xC9},
    "cpx": {"imm": 0xE0},
    "cpy": {"imm": 0xC0},
    "jsr": {"abs": 0x20},
    "jmp": {"abs": 0x4C},
}
SIZES = {"imm": 2, "zp": 2, "indy": 2, "abs": 3, "absx": 3, "absy": 3}


def assemble(origin, source):
    """The bytes of `source` assembled at `origin`."""
    lines = []
    for raw in source.splitlines():
        line = raw.split(";", 1)[0].strip()
        while ":" in line:
            label, line = line.split(":", 1)
            lines.append(("label", label.strip(), ""))
            line = line.strip()
        if line:
            word, _, operand = line.partition(" ")
            lines.append(("op", word.lower(), operand.strip()))

    def mode_of(word, operand):
        if word in (".byte", ".word"):
            count = len(operand.split(","))
            return None, count * (1 if word == ".byte" else 2)
        if word in IMPLIED:
            return "implied", 1
        if word in BRANCH:
            return "branch", 2
        low = operand.lower()
        if low.startswith("#"):
            mode = "imm"
        elif low.startswith("(") and low.endswith("),y"):
            mode = "indy"
        elif low.endswith(",x"):
            mode = "absx"
        elif low.endswith(",y"):
            mode = "absy"
        elif low.startswith("$") and len(low) == 3:
            mode = "zp"
        else:
            mode = "abs"
        return mode, SIZES[mode]

    labels = {}
    address = origin
    for kind, word, operand in lines:
        if kind == "label":
            labels[word] = address
        else:
            address += mode_of(word, operand)[1]

    def value(text):
        text = text.strip()
        if text.startswith("<"):
            return value(text[1:]) & 0xFF
        if text.startswith(">"):
            return value(text[1:]) >> 8
        if text.startswith("$"):
            return int(text[1:], 16)
        if text == "*":
            return current
        if text[0].isdigit():
            return int(text)
        return labels[text]

    out = bytearray()
    for kind, word, operand in lines:
        if kind == "label":
            continue
        current = origin + len(out)
        mode, size = mode_of(word, operand)
        if word == ".byte":
            out += bytes(value(v) for v in operand.split(","))
        elif word == ".word":
            for v in operand.split(","):
                out += struct.pack("<H", value(v))
        elif mode == "implied":
            out.append(IMPLIED[word])
        elif mode == "branch":
            offset = value(operand) - (current + 2)
            assert -128 <= offset <= 127, f"branch out of reach: {word} {operand}"
            out += bytes([BRANCH[word], offset & 0xFF])
        else:
            argument = operand.lstrip("#(").split(")")[0].split(",")[0]
            number = value(argument)
            opcode = MODES[word][mode]
            out.append(opcode)
            out += bytes([number & 0xFF]) if size == 2 else struct.pack("<H", number)
    return bytes(out)


# ---------------------------------------------------------------------------
# Tunes.

# A two-voice tune in the usual PSID layout: a jump table at $1000 (init,
# play), the song number in A choosing the first pitch. With `cia`, init sets
# the CIA 1 timer to twice the default rate; with `sample`, it also starts
# the fourth voice on a short nibble sample.
def tune_code(cia=False, sample=False):
    extra = ""
    if cia:
        extra += """
        lda #$12        ; CIA 1 timer A: $2012, two calls a frame
        sta $dc04
        lda #$20
        sta $dc05
        """
    if sample:
        extra += """
        lda #<digi      ; fourth voice: sample start, end, no repeat
        sta $d41e
        lda #>digi
        sta $d41f
        lda #<digiend
        sta $d43d
        lda #>digiend
        sta $d43e
        lda #$00
        sta $d43f
        lda #$60        ; period $0060
        sta $d45d
        lda #$00
        sta $d45e
        sta $d47d       ; low nibble first
        lda #$fe        ; play the sample
        sta $d41d
        """
    return assemble(0x1000, f"""
        jmp init
        jmp play
init:   tax             ; song number
        lda #$0f
        sta $d418
        lda #$09        ; attack 0, decay 9
        sta $d405
        sta $d40c
        lda #$a0        ; sustain 10, release 0
        sta $d406
        sta $d40d
        lda #$08        ; pulse width $800
        sta $d403
        lda pitches,x
        sta $d401
        lsr
        sta $d408
        lda #$41        ; voice 1: pulse, gate on
        sta $d404
        lda #$21        ; voice 2: sawtooth, gate on
        sta $d40b
        lda #$00
        sta $fb
        {extra}
        rts
play:   inc $fb
        lda $fb
        sta $d400
        and #$0f
        bne done
        lda $d404       ; every 16th call the gates change
        eor #$01
        sta $d404
        lda $d40b
        eor #$01
        sta $d40b
done:   rts
pitches: .byte $11, $16, $1d
digi:   .byte $78, $9a, $bc, $de, $fe, $dc, $ba, $98, $76, $54, $32, $10, $01, $23, $45, $67
digiend: .byte 0
""")


def rsid_code():
    """tune_code() as an RSID tune: its init, called with the song in A,
    points the IRQ vector at a handler that calls play and ends through
    $EA31, then runs the tune's init, which returns into the machine's
    return loop; CIA 1's timer (running from the reset) calls the handler.
    Returns the data from $1000 and the init address."""
    tune = tune_code()
    start = 0x1000 + len(tune)
    wrapper = assemble(start, """
rsid:   tax
        lda #<irq
        sta $0314
        lda #>irq
        sta $0315
        txa
        jmp $1000
irq:    jsr $1003
        jmp $ea31
""")
    return tune + wrapper, start


def text_field(text):
    data = text.encode("latin-1")
    return data + bytes(32 - len(data))


def psid(data, load=0x1000, init=0x1000, play=0x1003, songs=3, start=1, speed=0,
         version=2, flags=0, embedded_load=True, magic=b"PSID", extra_sids=(0, 0),
         name="Seed Tune", author="the korven authors", released="2026 the korven authors"):
    """A PSID file around `data`; with `embedded_load` the header's load
    address is 0 and the data starts with its own, as most files do.
    `extra_sids` are the address bytes of a second and third SID ($xy for
    $Dxy0, version 3 and 4)."""
    header_length = 0x7C if version >= 2 else 0x76
    header = magic + struct.pack(">HHHHHHHI", version, header_length,
                                 0 if embedded_load else load, init, play, songs, start, speed)
    header += text_field(name) + text_field(author) + text_field(released)
    if version >= 2:
        header += struct.pack(">HBBBB", flags, 0, 0, *extra_sids)
    assert len(header) == header_length
    if embedded_load:
        data = struct.pack("<H", load) + data
    return header + data


def info_text(items):
    """A text info file: its first line and KEY=value lines."""
    lines = ["MORVALE INFOFILE"] + [f"{key}={value}" for key, value in items]
    return "\n".join(lines).encode("latin-1") + b"\n"


TEXT_ITEMS = [("ADDRESS", "0000,1000,1003"), ("SONGS", "3,1"), ("SPEED", "0"),
              ("NAME", "Seed Tune"), ("AUTHOR", "the korven authors"),
              ("COPYRIGHT", "2026 the korven authors")]


def icon_tool_types(tool_types, leading=bytes(16)):
    """A PlaySID icon: `leading` bytes in place of the disk-object header,
    the default tool "SID:PLAYSID", the table's size and each tool type as a
    big-endian length and its zero-ended text."""
    icon = bytearray(leading) + struct.pack(">I", 12) + b"SID:PLAYSID\0" + struct.pack(">I", 0)
    for text in tool_types:
        data = text.encode("latin-1") + b"\0"
        icon += struct.pack(">I", len(data)) + data
    return bytes(icon)


ICON_TOOL_TYPES = ["ADDRESS=0000,1000,1003", "SONGS=3,1", "SPEED=0", "NAME=Seed Tune",
                   "AUTHOR=the korven authors", "COPYRIGHT=2026 the korven authors"]

# .MUS songs for the built-in player, two bytes an event: durations whole,
# half, quarter, eighth; notes C..B; group B commands.
W, H, Q, E = 2, 3, 4, 5
NOTE_NAMES = {"C": 1, "D": 2, "E": 3, "F": 4, "G": 5, "A": 6, "B": 7}


def note(name, octave, code, dotted=False):
    return [code << 2 | (0x20 if dotted else 0), NOTE_NAMES[name] | octave << 3 | 2 << 6]


def rest(code):
    return [code << 2, 0]


def group_b(value):
    return [1, value]


def volume(level): return group_b(level << 4 | 14)
def waveform(number): return group_b(number << 5 | 5)  # 1 tri, 2 saw, 4 pulse, 0 noise
def attack(v): return group_b(v << 3 | 4)
def decay(v): return group_b(v << 4)
def sustain(v): return group_b(0x80 | v << 3 | 4)
def release(v): return group_b(v << 4 | 8)
def repeat(count): return [3 << 4 | 6, count]
def end_repeat(): return group_b(0x0D)
def halt(): return group_b(2 << 5 | 0x0D)


def events(*items):
    return [byte for item in items for byte in item]


def mus_song(voice1, voice2, voice3, text=b"SEED SONG\rTHE KORVEN AUTHORS\r\0"):
    """A .MUS file: its load address $0FFE, the three voice lengths, the
    voices and the text lines."""
    return (struct.pack("<HHHH", 0x0FFE, len(voice1), len(voice2), len(voice3)) +
            bytes(voice1) + bytes(voice2) + bytes(voice3) + text)


MUS_SONG = mus_song(
    events(volume(15), waveform(4), attack(1), decay(6), sustain(8), release(4),
           note("C", 2, Q), note("E", 2, Q), note("G", 2, Q), note("C", 1, Q, True),
           rest(E), halt()),
    events(waveform(2), attack(0), decay(9), sustain(6), release(6),
           note("C", 5, H), note("G", 5, H), halt()),
    events(waveform(0), attack(0), decay(5), sustain(0), release(0),
           repeat(4), note("C", 0, E), note("G", 1, E), end_repeat(), halt()))

MUS_SHORT = mus_song(
    events(volume(12), waveform(1), note("A", 3, W), halt()),
    events(halt()),
    events(halt()),
    text=b"\0")

# ---------------------------------------------------------------------------
# PP20: a small greedy cruncher (the data is crunched reversed, since the
# decoder rebuilds it from its last byte to its first).

TABLES = [0x09090909, 0x090A0A0A, 0x090A0B0B, 0x090A0C0C, 0x090A0C0D]


def pp20_stream(data, table, padding_bit=1):
    """(stream words as file bytes, skip count) of a PP20 stream for `data`;
    the skipped bits of the first word read are `padding_bit`."""
    widths = [table >> 24 & 0xFF, table >> 16 & 0xFF, table >> 8 & 0xFF, table & 0xFF]
    reversed_data = data[::-1]
    bits = []

    def put(value, count):
        bits.extend((value >> (count - 1 - i)) & 1 for i in range(count))

    def fits(piece_length, distance):
        offset = distance - 1
        if piece_length <= 4:
            return offset < 1 << widths[piece_length - 2]
        return offset < 1 << max(7, widths[3])

    literals = []
    after_literal = False

    def flush_literals():
        nonlocal after_literal
        if not literals:
            return
        put(0, 1)
        rest_count = len(literals) - 1
        while True:
            group = min(rest_count, 3)
            put(group, 2)
            rest_count -= group
            if group < 3:
                break
        for byte in literals:
            put(byte, 8)
        literals.clear()
        after_literal = True

    position = 0
    while position < len(reversed_data):
        best_length, best_distance = 0, 0
        for distance in range(1, position + 1):
            length = 0
            while (position + length < len(reversed_data) and
                   reversed_data[position - distance + length] == reversed_data[position + length]):
                length += 1
            if length >= 2 and fits(min(length, 5), distance) and length > best_length:
                best_length, best_distance = length, distance
        if best_length < 2:
            literals.append(reversed_data[position])
            position += 1
            continue
        flush_literals()
        if not after_literal:
            put(1, 1)
        after_literal = False
        offset = best_distance - 1
        if best_length <= 4:
            put(best_length - 2, 2)
            put(offset, widths[best_length - 2])
        else:
            put(3, 2)
            long_offset = offset >= 128
            put(1 if long_offset else 0, 1)
            put(offset, widths[3] if long_offset else 7)
            rest_count = best_length - 5
            while True:
                group = min(rest_count, 7)
                put(group, 3)
                rest_count -= group
                if group < 7:
                    break
        position += best_length
    flush_literals()

    skip = (32 - len(bits) % 32) % 32
    stream = [padding_bit] * skip + bits
    words = [0] * (len(stream) // 32)
    for index, bit in enumerate(stream):
        words[index >> 5] |= bit << (index & 31)
    # The first word read lies highest, just below the trailer.
    return b"".join(struct.pack(">I", word) for word in reversed(words)), skip


def pp20_file(data, table=0x090A0C0D):
    stream, skip = pp20_stream(data, table)
    return b"PP20" + struct.pack(">I", table) + stream + struct.pack(">I", len(data) << 8 | skip)


def pp20_framed(data, table_index):
    """The PP20 targets' framed input (an even first byte): the decrunched
    length less one, the skip count and the table's number, then the stream.
    The target ends the stream with 1 to 4 zero bytes; here the last one is
    the low byte of the first word read, so the skip count must cover it."""
    stream, skip = pp20_stream(data, TABLES[table_index], padding_bit=0)
    assert skip >= 8 and stream[-1] == 0, "choose data whose stream leaves 8 or more skip bits"
    return (bytes([0x00, (len(data) - 1) >> 8, (len(data) - 1) & 0xFF, skip, table_index]) +
            stream[:-1])


PP20_TEXT = b"lintor lintor lintor: PowerPacker PP20 files to plain files\n"
PP20_RUNS = bytes(40) + b"ABABABABABABABAB" + bytes([0xEA] * 24) + b"korven\n"


def pp20_seeds():
    return {
        "text_best_table": pp20_framed(PP20_TEXT, 4),
        "runs_fast_table": pp20_framed(PP20_RUNS, 0),
        "tune_good_table": pp20_framed(psid(tune_code()), 2),
        # An odd first byte: the whole input is the file (the magic is not
        # the decoders' to test).
        "whole_file": b"Q" + pp20_file(PP20_TEXT, 0x090A0A0A)[1:],
    }


# ---------------------------------------------------------------------------
# The targets' input layouts.

def cpu_input(port, a, x, y, start, run_irq, image):
    """fuzz_cpu6510: port, A, X, Y, start address, flags, then the image
    that fills the RAM repeatedly (256 bytes here, so it repeats every page
    and `start` $xx00 lands on its first byte)."""
    assert len(image) <= 256
    image = image + bytes(256 - len(image))
    return bytes([port, a, x, y, start & 0xFF, start >> 8, 1 if run_irq else 0]) + image


def cpu_seeds():
    loops = assemble(0x1000, """
        ldx #$20
loop:   txa
        sta $0400,x
        clc
        adc #$03
        sta $d400,x
        dex
        bne loop
        jsr bcd
        rts
bcd:    sed
        lda #$19
        clc
        adc #$28
        cld
        pha
        pla
        rts
""")
    irq = assemble(0x1000, """
        sei
        lda #<irq
        sta $0314
        lda #>irq
        sta $0315
        cli
        rts
irq:    inc $d020
        lda $dc0d
        jmp $ea31
""")
    pointers = assemble(0x1000, """
        lda #<text
        sta $fb
        lda #>text
        sta $fc
        ldy #$00
copy:   lda ($fb),y
        beq done
        sta $0400,y
        iny
        bne copy
done:   brk
text:   .byte $0b, $0f, $12, $16, $05, $0e, 0
""")
    forever = assemble(0x1000, "wait: jmp wait")
    return {
        "loops_and_decimal": cpu_input(0x37, 0, 0, 0, 0x1000, False, loops),
        "irq_handler": cpu_input(0x37, 0, 0, 0, 0x1000, True, irq),
        "indirect_then_brk": cpu_input(0x35, 0, 0, 0, 0x1000, False, pointers),
        "endless_loop": cpu_input(0x36, 0, 0, 0, 0x1000, False, forever),
    }


def complete_cpu_input(image, pc=0x1000, a=0, x=0, y=0, s=0xFF, p=0x24, direction=0x2F,
                       data=0x37, irq=0xFFFF, nmi=0xFFFF, hold_phase=0, hold_length=0,
                       reset=False):
    """fuzz_complete_cpu: the 16-byte header (registers, port, the lines'
    first events, the hold window, the reset flag), then the image that
    fills the RAM repeatedly (256 bytes here, so every page is the same)."""
    assert len(image) == 256
    header = bytes([a, x, y, s, p]) + struct.pack("<H", pc) + bytes([direction, data])
    header += struct.pack("<HH", irq, nmi) + bytes([hold_phase, hold_length, 1 if reset else 0])
    return header + image


def complete_cpu_page(code, irq_handler=b"", nmi_handler=b"", reset=0x1000):
    """A 256-byte page: code at $00, the IRQ handler at $C0, the NMI handler
    at $E0 and the vectors at $FA-$FF pointing at them (in page $10)."""
    page = bytearray(256)
    page[0:len(code)] = code
    page[0xC0:0xC0 + len(irq_handler)] = irq_handler
    page[0xE0:0xE0 + len(nmi_handler)] = nmi_handler
    page[0xFA:0x100] = struct.pack("<HHH", 0x10E0, reset, 0x10C0)
    return bytes(page)


RTI = b"\x40"


def complete_cpu_seeds():
    loops = assemble(0x1000, """
        ldx #$20
loop:   txa
        sta $0400,x
        clc
        adc #$03
        sta $d400,x
        dex
        bne loop
        sed
        lda #$19
        adc #$28
        sbc #$07
        cld
        jmp $1000
""")
    irq_main = assemble(0x1000, """
        cli
        lda #$10
        sta $dc05
wait:   inx
        bne wait
        jmp wait
""")
    irq_handler = assemble(0x10C0, """
        lda $dc0d
        inc $20
        lda #$20
        sta $dc05
""") + RTI
    nmi_main = assemble(0x1000, """
        sei
        lda #$08
        sta $dd05
wait:   iny
        bne wait
        jmp wait
""")
    nmi_handler = assemble(0x10E0, """
        inc $21
        lda #$30
        sta $dd05
""") + RTI
    # SLO, RLA, SRE, RRA, SAX, LAX, DCP, ISC on zero page; ANC, ALR, ARR,
    # SBX, ANE, LXA; SHA, SHX, SHY, TAS, LAS; NOPs; JMP $1000.
    undocumented = bytes([
        0x07, 0x80, 0x27, 0x81, 0x47, 0x82, 0x67, 0x83, 0x87, 0x84, 0xA7, 0x85,
        0xC7, 0x86, 0xE7, 0x87, 0x0B, 0x81, 0x4B, 0x7F, 0x6B, 0xC5, 0xF8, 0x6B, 0x99, 0xD8,
        0xCB, 0x10, 0x8B, 0xFF, 0xAB, 0x5A, 0x9F, 0xF0, 0x20, 0x9E, 0x10, 0x20, 0x9C, 0xF0,
        0x20, 0x9B, 0x10, 0x20, 0xBB, 0xF0, 0x20, 0x1A, 0x80, 0x01, 0x04, 0x80, 0x1C, 0xF0,
        0x20, 0x4C, 0x00, 0x10,
    ])
    port = assemble(0x1000, """
        lda #$2f
        sta $00
        lda #$35
        sta $01
        inc $01
        lda $01
        ldx $00
        jmp $1000
""")
    brk = bytes([0x00, 0xEA, 0x4C, 0x00, 0x10])
    jam = bytes([0xEA, 0xEA, 0x02])
    return {
        "loops_and_decimal": complete_cpu_input(complete_cpu_page(loops)),
        "irq_timer_and_handler": complete_cpu_input(complete_cpu_page(irq_main, irq_handler)),
        "nmi_edges": complete_cpu_input(complete_cpu_page(nmi_main, nmi_handler=nmi_handler)),
        "undocumented_opcodes": complete_cpu_input(complete_cpu_page(undocumented), x=0x3C,
                                                   y=0x20, a=0xF3),
        "held_by_bad_lines": complete_cpu_input(complete_cpu_page(loops), hold_phase=12,
                                                hold_length=43),
        "reset_then_port": complete_cpu_input(complete_cpu_page(port), reset=True, pc=0xFFFE),
        "brk_taken_over_by_nmi": complete_cpu_input(complete_cpu_page(brk, RTI, RTI), nmi=3,
                                                    p=0x20),
        "jam": complete_cpu_input(complete_cpu_page(jam), irq=0, p=0x20),
    }


READ, WRITE, BANKING, TAKE_NMI = 0, 1, 2, 3
IO, TO_EVENT, TO_LINE = 0x10, 0x20, 0x40


def bus_op(kind, address=0, value=0, delta=1, scale=0, flags=0):
    """One operation of fuzz_complete_bus: op, delta, address, value."""
    return bytes([kind | scale << 2 | flags, delta, address & 0xFF, address >> 8, value])


def complete_bus_input(setup, *operations):
    """fuzz_complete_bus: the set-up byte, then 5-byte operations."""
    return bytes([setup]) + b"".join(operations)


def complete_bus_seeds():
    # CIA 1 timer A at the 60 Hz value with its interrupt, acknowledged at
    # the published IRQ cycles; CIA 2 timer B on NMI, taken and
    # acknowledged.
    timers = complete_bus_input(
        0,
        bus_op(WRITE, 0xDC04, 0x25), bus_op(WRITE, 0xDC05, 0x40), bus_op(WRITE, 0xDC0D, 0x81),
        bus_op(WRITE, 0xDC0E, 0x11),
        bus_op(READ, 0xDC0D, flags=TO_LINE), bus_op(READ, 0xDC0D, flags=TO_LINE),
        bus_op(READ, 0xDC04, delta=7), bus_op(READ, 0xDC05),
        bus_op(WRITE, 0xDD06, 0x40), bus_op(WRITE, 0xDD07, 0x00), bus_op(WRITE, 0xDD0D, 0x82),
        bus_op(WRITE, 0xDD0F, 0x19), bus_op(TAKE_NMI, flags=TO_LINE),
        bus_op(READ, 0xDD0D, delta=20), bus_op(WRITE, 0xDC0F, 0x41),
        bus_op(READ, 0xDC06, flags=TO_EVENT), bus_op(READ, 0xDC0D, delta=3))
    # The raster: compare line $137 and an enabled raster interrupt
    # acknowledged through $D019; DEN with YSCROLL 3, reads through the
    # bad lines.
    raster = complete_bus_input(
        1,
        bus_op(WRITE, 0xD012, 0x37), bus_op(WRITE, 0xD011, 0x9B), bus_op(WRITE, 0xD019, 0x0F),
        bus_op(WRITE, 0xD01A, 0x01), bus_op(READ, 0xD012, flags=TO_LINE),
        bus_op(WRITE, 0xD019, 0x01), bus_op(WRITE, 0xD011, 0x1B),
        *[bus_op(READ, 0x0800 + i, delta=4, scale=1) for i in range(24)],
        bus_op(WRITE, 0xD011, 0x1C, delta=11), bus_op(READ, 0xD011),
        bus_op(READ, 0xD019, delta=2, scale=2))
    # The SID chips of a three-chip tune, through mirrors and the
    # expansion area, with the read-back hook bound.
    sid = complete_bus_input(
        4 | 16,
        *[bus_op(WRITE, 0xD400 + 7 * v + r, 0x11 * r, delta=4) for v in range(3) for r in range(7)],
        bus_op(WRITE, 0xD438, 0x0F), bus_op(WRITE, 0xDE18, 0x0F), bus_op(WRITE, 0xD41D, 0xFD),
        bus_op(READ, 0xD41B), bus_op(READ, 0xDE1C), bus_op(READ, 0xD419), bus_op(READ, 0xD404),
        bus_op(READ, 0xDF00), bus_op(WRITE, 0xD7FF, 0x55), bus_op(READ, 0xD43F))
    # Every banking combination with reads and writes of each area.
    areas = (0x0801, 0xA000, 0xBFFF, 0xD020, 0xD800, 0xDC0D, 0xE000, 0xFFFE)
    banking = complete_bus_input(
        0,
        *[op for bits in range(8) for op in
          [bus_op(BANKING, value=bits)] +
          [bus_op(WRITE, a, 0x5A) for a in areas] + [bus_op(READ, a) for a in areas]])
    # The time of day: set, latched, stopped, the alarm enabled; then far
    # jumps in time.
    tod = complete_bus_input(
        0,
        bus_op(WRITE, 0xDC0E, 0x80), bus_op(WRITE, 0xDC0F, 0x80), bus_op(WRITE, 0xDC0B, 0x01),
        bus_op(WRITE, 0xDC0A, 0x00), bus_op(WRITE, 0xDC09, 0x05), bus_op(WRITE, 0xDC08, 0x00),
        bus_op(WRITE, 0xDC0F, 0x00), bus_op(WRITE, 0xDC0B, 0x91), bus_op(WRITE, 0xDC0A, 0x59),
        bus_op(WRITE, 0xDC09, 0x59), bus_op(WRITE, 0xDC08, 0x08), bus_op(WRITE, 0xDC0D, 0x84),
        bus_op(READ, 0xDC0B, delta=30, scale=2), bus_op(READ, 0xDC08, delta=40, scale=2),
        bus_op(READ, 0xDC0D, flags=TO_LINE), bus_op(WRITE, 0xDC0B, 0x1F),
        bus_op(WRITE, 0xDC08, 0x0E), bus_op(READ, 0xDC08, delta=200, scale=3),
        bus_op(WRITE, 0xDC0E, 0x41), bus_op(WRITE, 0xDC04, 0x03), bus_op(WRITE, 0xDC05, 0x00),
        bus_op(WRITE, 0xDC0E, 0x51), bus_op(WRITE, 0xDC0C, 0xA5), bus_op(WRITE, 0xDC0D, 0x88),
        bus_op(READ, 0xDC0D, flags=TO_LINE))
    return {
        "timers_and_lines": timers,
        "raster_and_bad_lines": raster,
        "three_sid_chips": sid,
        "banking": banking,
        "time_of_day_and_serial": tod,
    }


def renderer_input(frequency_index, mode_index, operations, muted_voice=None):
    """fuzz_renderer: the set-up byte, then register writes and renders."""
    first = frequency_index | mode_index << 2
    if muted_voice is not None:
        first |= 0x10 | muted_voice << 5
    return bytes([first]) + b"".join(operations)


def write(register, value):
    """A write of `value` to $D400 + register."""
    return bytes([register >> 8, register & 0xFF, value])


def render(frames, play_call=False, gate_off=0, multiplier=0):
    """Renders frames × (1 + 64 × multiplier) frames."""
    return bytes([0x80 | multiplier | (0x08 if play_call else 0) | gate_off << 4, frames])


def renderer_seeds():
    one_voice = [write(0x18, 0x0F), write(0x00, 0x00), write(0x01, 0x1C), write(0x05, 0x22),
                 write(0x06, 0xA4), write(0x04, 0x11), render(200, play_call=True),
                 render(200, multiplier=1), write(0x01, 0x25), render(200, play_call=True),
                 write(0x04, 0x10), render(220, play_call=True, gate_off=1),
                 render(200, multiplier=2)]
    three_voices = [write(0x18, 0x0F),
                    write(0x01, 0x11), write(0x02, 0x00), write(0x03, 0x08), write(0x05, 0x09),
                    write(0x06, 0xF0), write(0x04, 0x41),
                    write(0x08, 0x22), write(0x0C, 0x00), write(0x0D, 0xF0), write(0x0B, 0x21),
                    write(0x0F, 0x45), write(0x13, 0x00), write(0x14, 0xF8), write(0x12, 0x81),
                    render(250, play_call=True), render(100, multiplier=3),
                    write(0x04, 0x17), write(0x0B, 0x23), render(250, play_call=True),
                    write(0x04, 0x40), write(0x0B, 0x20), write(0x12, 0x80),
                    render(250, play_call=True, gate_off=7), render(250, multiplier=4)]
    fourth_voice = [write(0x18, 0x0F),
                    # sample playback: start $1000, end $1200, no repeat,
                    # period $0080, high nibble first
                    write(0x1E, 0x00), write(0x1F, 0x10), write(0x3D, 0x00), write(0x3E, 0x12),
                    write(0x3F, 0x00), write(0x5D, 0x80), write(0x5E, 0x00), write(0x7D, 0x01),
                    write(0x1D, 0xFE), render(250, play_call=True), render(250, multiplier=2),
                    # a tone sequence: five tones from $2000 of row 3
                    write(0x1D, 0x04), write(0x1E, 0x00), write(0x1F, 0x20), write(0x3D, 0x20),
                    write(0x3E, 0x03), write(0x3F, 0x02), write(0x5D, 0x40),
                    render(250, play_call=True), render(250, multiplier=2),
                    write(0x1D, 0xFD), render(100, play_call=True)]
    return {
        "one_voice_mono_22050": renderer_input(2, 0, one_voice),
        "three_voices_stereo_44100": renderer_input(3, 2, three_voices),
        "fourth_voice_single_channel_4000": renderer_input(0, 1, fourth_voice, muted_voice=1),
    }


def precise_registers(voice1=(0x00, 0x20, 0x00, 0x08, 0x41, 0x09, 0xF0), voice2=(0,) * 7,
                      voice3=(0,) * 7, cutoff=(0x00, 0x80), resonance_routing=0xF1,
                      mode_volume=0x1F):
    """The 29 register slots of one chip for fuzz_precise_engine."""
    return bytes(voice1 + voice2 + voice3 + cutoff + (resonance_routing, mode_volume)) + bytes(4)


def precise_chunk(frames, registers=None, gate_off=0, sample_format=0, fourth_steps=()):
    """One chunk of fuzz_precise_engine: length, mode byte, registers, steps."""
    mode = sample_format | (0x10 if registers is not None else 0) | (0x20 if fourth_steps else 0)
    chunk = struct.pack(">H", frames) + bytes([mode])
    if registers is not None:
        for chip in registers:
            chunk += chip + bytes([gate_off])
    for frame, fraction, value in fourth_steps:
        chunk += bytes([frame, fraction, value & 0xFF, 0])
    return chunk


def precise_engine_seeds():
    """fuzz_precise_engine: 6 configuration bytes (rate index, flags, models,
    mute mask, filter curve, clock), then chunks (sample format 0: 16-bit,
    1: unrounded float, 2: 8-bit)."""
    lead = precise_registers()
    saw_sync = precise_registers(voice1=(0x00, 0x10, 0, 0, 0x23, 0x00, 0xF0),
                                 voice3=(0x00, 0x08, 0, 0, 0x21, 0x00, 0xF0))
    noise = precise_registers(voice1=(0xFF, 0xFF, 0, 0, 0x81, 0x00, 0xF0), mode_volume=0x5F)

    def combined(bass_width, bass, lead, chord):
        # A low triangle + pulse bass (pulse width `bass_width`), a synced
        # sawtooth + pulse lead and a ring-modulated triangle + sawtooth chord.
        return precise_registers(voice1=(0x80, 0x02, bass_width & 0xFF, bass_width >> 8, bass,
                                         0x00, 0xF0),
                                 voice2=(0x40, 0x1C, 0x00, 0x05, lead, 0x00, 0xF0),
                                 voice3=(0x00, 0x20, 0x00, 0x08, chord, 0x00, 0xF0))
    return {
        # Two chips (a 6581 and an 8580): combined waveforms whose pulse
        # width moves, then with noise, held by the test bit and at
        # frequency 0.
        "two_chips_combined_waveforms": bytes([5, 4, 2, 0, 128, 0])
        + precise_chunk(480, [combined(0x800, 0x51, 0x63, 0x35)] * 2)
        + precise_chunk(480, [combined(0x87F, 0x51, 0x63, 0x75)] * 2)
        + precise_chunk(480, [combined(0x87F, 0x91, 0x61, 0x31), combined(0x100, 0x59, 0x60, 0x35)])
        + precise_chunk(480, [precise_registers(voice1=(0, 0, 0, 8, 0x51, 0, 0xF0))] * 2),
        "mono_48k_filtered_pulse": bytes([5, 0, 0, 0, 128, 0])
        + precise_chunk(960, [lead]) + precise_chunk(960)
        + precise_chunk(480, [precise_registers(voice1=(0x00, 0x20, 0x00, 0x08, 0x40, 0x09,
                                                        0xF0))]),
        "stereo_44k_sync_8bit": bytes([4, 3, 1, 0, 0, 1])
        + precise_chunk(882, [saw_sync], sample_format=2) + precise_chunk(882, sample_format=2),
        "three_chips_noise_fourth_voice": bytes([2, 9, 5, 2, 255, 0])
        + precise_chunk(441, [noise, lead, saw_sync], gate_off=1,
                        fourth_steps=((0, 0, 24), (64, 128, 0xE8), (200, 0, 0)))
        + precise_chunk(441, sample_format=1),
    }


def timed_write(step, slot, value, chip=0, back=False):
    """One write of fuzz_precise_timed: a cycle step (back: backwards),
    chip and slot, value."""
    return struct.pack(">H", (0x8000 if back else 0) | step) + bytes([chip << 5 | slot, value])


def timed_chunk(frames, writes=(), sample_format=0, at_start=False, reads=None, steps=None):
    """One chunk of fuzz_precise_timed: length, mode, writes, reads, steps."""
    mode = (sample_format | (0x04 if at_start else 0) | (0x08 if reads is not None else 0)
            | (0x10 if steps is not None else 0))
    chunk = struct.pack(">H", frames) + bytes([mode, len(writes)]) + b"".join(writes)
    if reads is not None:
        chunk += bytes([len(reads)]) + bytes(reads)
    if steps is not None:
        for frame, fraction, value in steps:
            chunk += bytes([frame, fraction, value & 0xFF])
    return chunk


def timed_voice(voice, frequency, pulse, control, ad, sr, step=0, chip=0):
    """A voice's seven registers written 4 cycles apart (the first after `step`)."""
    base = 7 * voice
    values = (frequency & 0xFF, frequency >> 8, pulse & 0xFF, pulse >> 8, ad, sr, control)
    slots = (0, 1, 2, 3, 5, 6, 4)
    return [timed_write(step if i == 0 else 4, base + slot, value, chip)
            for i, (slot, value) in enumerate(zip(slots, values))]


def precise_timed_seeds():
    """fuzz_precise_timed: 6 configuration bytes (rate index, flags, models,
    mute mask, filter curve, clock and origin), then chunks."""
    # The volume alternating every 123 cycles, 160 writes a PAL frame.
    digi = [timed_write(123, 0x18, 0x0F if i % 2 == 0 else 0x00) for i in range(160)]
    # Voice 3: attack 0, then a gate cleared and set again 5 cycles later,
    # the release rate lowered below the counter, a read every 64 cycles.
    restart = (timed_voice(2, 0x1234, 0x800, 0x21, 0x00, 0xF0, step=10)
               + [timed_write(3000, 18, 0x20), timed_write(5, 18, 0x21),
                  timed_write(100, 20, 0xFF), timed_write(100, 20, 0xF0)])
    sync = (timed_voice(0, 0x0800, 0x800, 0x23, 0x00, 0xF0)
            + timed_voice(2, 0x1C00, 0x800, 0x15, 0x00, 0xF0, step=20)
            + timed_voice(1, 0x4000, 0x400, 0x41, 0x00, 0xF0, step=20, chip=1)
            + [timed_write(700, 4, 0x21), timed_write(300, 4, 0x23, back=True),
               timed_write(50, 0x17, 0x81, chip=1), timed_write(50, 0x16, 0x40, chip=1)])
    pwm = (timed_voice(0, 0x0000, 0x000, 0x41, 0x00, 0xF0, step=5)
           + [timed_write(62, 3, 0x08 if i % 2 == 0 else 0x00) for i in range(200)])
    return {
        "volume_digi_6581": bytes([5, 0, 0, 0, 128, 0])
        + timed_chunk(960, [timed_write(0, 0x18, 0x0F)] + digi) + timed_chunk(960, digi),
        "hard_restart_reads_8580": bytes([5, 1, 1, 0, 128, 0x40])
        + timed_chunk(960, restart, reads=[1] * 200) + timed_chunk(480, reads=[255] * 8),
        "two_chips_sync_out_of_order_8bit": bytes([4, 4 | 1, 2, 2, 64, 0])
        + timed_chunk(882, sync, sample_format=2) + timed_chunk(441, sync, at_start=True)
        + timed_chunk(1, [timed_write(30000, 4, 0x80)]),
        "pulse_width_digi_fourth_voice_ntsc": bytes([0x83, 2, 0, 8, 0, 1])
        + timed_chunk(700, pwm, sample_format=1, steps=((0, 0, 24), (64, 128, 0xE8), (200, 0, 0),
                                                        (255, 255, 7)))
        + timed_chunk(4095, [timed_write(0x7FFF, 0x19, 1, chip=3)]),
    }


def complete_machine_input(setup, data, load=0x1000, init=0x1000, play=0x1003, song=0,
                           free_page=0, pages=0, frames=1600):
    """fuzz_complete_machine: the set-up byte, load, init and play
    (big-endian), the song, the free pages, the frames, then the data."""
    return (bytes([setup]) + struct.pack(">HHHBBBH", load, init, play, song, free_page, pages,
                                         frames) + data)


# An RSID program for the complete machine: its own IRQ handler behind
# $0314 writes the SID and ends through the KERNAL; with `nmi`, CIA 2's
# timer A drives an NMI handler too, and the main program polls CIA 1's
# port through a subroutine instead of waiting in a JMP to itself.
def complete_rsid_code(nmi=False):
    nmi_setup = """
        lda #<nmi
        sta $0318
        lda #>nmi
        sta $0319
        lda #$40        ; CIA 2 timer A: $0140 cycles
        sta $dd04
        lda #$01
        sta $dd05
        lda #$81
        sta $dd0d
        lda #$11
        sta $dd0e
""" if nmi else ""
    main = """
loop:   jsr poll
        beq loop
        jmp loop
poll:   lda $dc01
        cmp #$ff
        rts
""" if nmi else """
loop:   jmp loop
"""
    return assemble(0x0900, f"""
        sei
        lda #<irq
        sta $0314
        lda #>irq
        sta $0315
        {nmi_setup}
        lda #$0f
        sta $d418
        lda #$21
        sta $d404
        cli
        {main}
irq:    inc $fb
        lda $fb
        sta $d401
        jmp $ea31
nmi:    pha
        lda $dd0d
        inc $fc
        lda $fc
        sta $d418
        pla
        rti
""")


def complete_machine_seeds():
    """fuzz_complete_machine: set-up bits 0 RSID, 1 NTSC, 2 the speed bit,
    3 stereo, 4 three chips, 5 compared with a stepped run, 6-7 the rate."""
    play_zero = assemble(0x1000, """
        sei
        lda #<handler
        sta $0314
        lda #>handler
        sta $0315
        lda #$0f
        sta $d418
        sta $d438
        rts
handler: inc $d401
        inc $d421
        jmp $ea31
""")
    return {
        "psid_raster_stepped_too": complete_machine_input(0x20, tune_code()),
        "psid_cia_and_fourth_voice": complete_machine_input(0x24, tune_code(cia=True, sample=True)),
        "psid_play_0_three_chips_stereo": complete_machine_input(0x5C, play_zero, play=0,
                                                                 free_page=0x20, pages=0x10),
        "rsid_irq_handler_stepped_too": complete_machine_input(0x21, complete_rsid_code(),
                                                               load=0x0900, init=0x0900, play=0),
        "rsid_nmi_and_polling_ntsc": complete_machine_input(0xA3, complete_rsid_code(nmi=True),
                                                            load=0x0900, init=0x0900, play=0),
        "jam_in_init": complete_machine_input(0x00, bytes([0xEA, 0x02])),
    }


def command_line(*arguments):
    """fuzz_command_line: the arguments, separated by zero bytes. Names
    whose first byte is odd exist as files in the target."""
    return b"\0".join(argument.encode("latin-1") for argument in arguments)


def command_line_seeds():
    return {
        "defaults": command_line("Comic.sid"),
        "rate_time_stereo": command_line("Comic.sid", "-t180", "-f44100", "-s", "out.wav"),
        "song_mute_output": command_line("music/COMIC", "-o3", "/m4", "-m13", "tune3.wav"),
        "absolute_paths": command_line("/music/Comic.sid", "/tmp/comic.wav", "-st", "-n"),
        "numbers_and_blanks": command_line("-f 44100", "-t90s", "-f99999", "-t-5", "Track"),
        "syntax": command_line("-h"),
        "long_options": command_line("Comic.sid", "--time=1:30.5", "--fade", "2", "--tags",
                                     "--quiet", "--info=json"),
        "several_files": command_line("music/Jammin.sid", "--all-songs", "--stems",
                                      "--songlengths=Songlengths.md5", "wav"),
        "standard_streams": command_line("-", "-", "--time", "0:00.250", "--bogus"),
        "precise": command_line("Comic.sid", "--precise", "--rate=96000", "--bits=8", "-n",
                                "--pal", "--model=8580", "--filter-curve=0.25", "-s", "out.wav"),
        "precise_refusals": command_line("Comic.sid", "--bits=16", "--rate", "7999",
                                         "--filter-curve=nan", "--no-filter"),
        "flac_and_loudness": command_line("Comic.sid", "--precise", "--loudness=-16.5",
                                          "--format=flac", "--all-songs", "OUT.FLAC"),
        "format_disagrees": command_line("Comic.sid", "--format=wav", "out.Flac",
                                         "--loudness", "-4"),
        "echoed_controls": command_line("a\x1b[2J\\\xff.sid", "--time=\x07", "--\x1b",
                                        "H\xc3\xbcls\x80.wav"),
        "odd_output_names": command_line("-", "--all-songs", "--stems", "-m1234", ""),
    }


def info_text_input(values):
    """fuzz_info_text, laid out (odd first byte): the value after each of
    the target's keywords, the values separated by $FF."""
    return b"\x01" + b"\xff".join(value.encode("latin-1") for value in values)


def playsid_icon_input(leading, values):
    """fuzz_playsid_icon, laid out (odd first byte): the number of leading
    bytes, then the value after each tool type's keyword, separated by $FF."""
    return bytes([0x01, leading]) + b"\xff".join(value.encode("latin-1") for value in values)


def load_tune_input(typed_name, sid=b"", inf=b"", dat=b"", mus=b""):
    """fuzz_load_tune: three cut bytes that split the rest into X.sid,
    X.inf, X.dat and X.MUS, and the typed name's number (0 "X", 1 "X.sid",
    2 "X.MUS", 3 "x.mus"). X.MUS always keeps at least one byte; it gets as
    many zero bytes more as make every cut fall exactly between the files."""
    ends = (len(sid), len(sid) + len(inf), len(sid) + len(inf) + len(dat))
    for padding in range(0 if mus else 1, 256):
        rest = sid + inf + dat + mus + bytes(padding)
        cuts = []
        start = 0
        for end in ends:
            choice = next((c for c in range(256)
                           if start + c * (len(rest) - start) // 256 == end), None)
            if choice is None:
                break
            cuts.append(choice)
            start = end
        if len(cuts) == 3:
            return bytes(cuts + [typed_name]) + rest
    raise AssertionError("no exact cut for these files")


def convert_input(options, song, load, init, play, speed, code):
    """fuzz_convert without "PSID" in front: choice bytes (stereo, NTSC,
    tagged and faded stems, muted voices; the song and, bit 7, the precise
    renderer, whose stems are FLAC files at one loudness and whose stereo
    mix is scaled to one loudness), load, init and play
    addresses and the speed byte of a PSID header, then its data."""
    return bytes([options, song]) + struct.pack(">HHH", load, init, play) + bytes([speed]) + code


def play_time_seeds():
    """fuzz_play_time: a time as typed; its first four bytes, big-endian,
    are also the rate the target counts frames at."""
    return {
        "seconds": b"180",
        "minutes_seconds": b"3:05",
        "hours_fraction": b"1:02:03.5",
        "milliseconds": b"0.250",
    }


def song_lengths_seeds():
    """fuzz_song_lengths: a database text; an odd first byte stands for the
    "[Database]" line, an even one is part of the text."""
    entries = ("; /MUSICIANS/S/Seeder/Seed_Tune.sid\n"
               "0123456789abcdef0123456789abcdef=3:05 0:45.500 1:00(G)\n"
               "; /DEMOS/Another.sid\n"
               "FEDCBA9876543210FEDCBA9876543210=12:00.5\n")
    return {
        "laid_out_entries": b"\x01" + entries.encode("ascii"),
        "whole_database": ("\n[Database]\n" + entries + "bad line\nabc=1:00\n"
                           "00000000000000000000000000000000=1:7\n").encode("ascii"),
    }


def tune_facts_seeds():
    """fuzz_tune_facts and fuzz_tune_report: a PSID or RSID file, or (odd
    first byte) the version byte and the header after "PSID" and the
    version's high byte. The report target also takes bit 0 of the third
    byte as "crunched" and of the fourth as "an info text"."""
    tune = tune_code()
    v4 = psid(tune, version=4, flags=0x2A4 | 1 << 6, extra_sids=(0x42, 0xE0),
              name="S\xe9ed T\xfcne", author="H\xfclsbeck \x80", released="1989 Rainbow Arts")
    return {
        "psid_v2": psid(tune, songs=5, start=0, speed=0x12),
        "psid_v1": psid(tune, version=1, embedded_load=False),
        "psid_v4_two_extra_sids": v4,
        "rsid_v3": psid(tune, version=3, magic=b"RSID", play=0, extra_sids=(0x50, 0)),
        "laid_out_v3": b"\x01" + v4[5:],
    }


def seeds():
    """{(folder, target): {name: bytes}}."""
    tune = psid(tune_code())
    data_file = struct.pack("<H", 0x1000) + tune_code()
    pp20 = pp20_seeds()
    rsid_data, rsid_init = rsid_code()
    # tune_code() with a JAM in place of its "jmp play" at $1003.
    jam_in_play = tune_code()[:3] + b"\x02" + tune_code()[4:]
    return {
        ("c64", "fuzz_cpu6510"): cpu_seeds(),
        ("c64", "fuzz_complete_cpu"): complete_cpu_seeds(),
        ("c64", "fuzz_complete_bus"): complete_bus_seeds(),
        ("sid", "fuzz_renderer"): renderer_seeds(),
        ("sid", "fuzz_precise_engine"): precise_engine_seeds(),
        ("sid", "fuzz_precise_timed"): precise_timed_seeds(),
        ("player", "fuzz_complete_machine"): complete_machine_seeds(),
        ("pp20", "fuzz_pp20_decrunch"): pp20,
        ("decruncher", "fuzz_lintor_decode"): pp20,
        ("tunes", "fuzz_psid_header"): {
            "v2_embedded_load_address": tune,
            "v1_header_load_address": psid(tune_code(), version=1, embedded_load=False),
            "v2_mus_data": psid(MUS_SONG[2:], load=0x0FFE, init=0, play=0, songs=1, flags=1,
                                name="Seed Song"),
        },
        ("tunes", "fuzz_info_text"): {
            "frame_rate_tune": info_text_input(["\n", "0000,1000,1003\n", "3,1\n", "0\n",
                                                "Seed Tune\n", "the korven authors\n",
                                                "2026 the korven authors\n", "\n"]),
            "cia_song_text": info_text_input(["\r\n", "0FFE,0000,0000\r\n", "1\r\n",
                                              "FFFFFFFF\r\n", "Seed Song\r\n", "\r\n",
                                              "2026\r\n", ""]),
        },
        ("tunes", "fuzz_playsid_icon"): {
            "laid_out_icon": playsid_icon_input(16, ["0000,1000,1003", "3,1", "0",
                                                     "Seed Tune", "the korven authors",
                                                     "2026 the korven authors", ""]),
            "whole_icon": icon_tool_types(ICON_TOOL_TYPES),
        },
        ("tunes", "fuzz_load_tune"): {
            "psid_file": load_tune_input(1, sid=tune),
            "crunched_psid_file": load_tune_input(1, sid=pp20_file(tune)),
            "info_text_and_data": load_tune_input(0, sid=info_text(TEXT_ITEMS), dat=data_file),
            "icon_and_data": load_tune_input(0, inf=icon_tool_types(ICON_TOOL_TYPES, bytes(2)),
                                             dat=data_file),
            "mus_song": load_tune_input(2, mus=MUS_SONG),
            "mus_song_lower_case_name": load_tune_input(3, mus=MUS_SHORT),
        },
        ("tunes", "fuzz_song_lengths"): song_lengths_seeds(),
        ("tunes", "fuzz_tune_facts"): tune_facts_seeds(),
        ("tunes", "fuzz_mus_player"): {
            "three_voices": MUS_SONG,
            "one_note": MUS_SHORT,
        },
        ("converter", "fuzz_command_line"): command_line_seeds(),
        ("converter", "fuzz_play_time"): play_time_seeds(),
        ("converter", "fuzz_tune_report"): tune_facts_seeds(),
        ("converter", "fuzz_convert"): {
            "psid_frame_rate": tune,
            "psid_cia_timer_and_sample": psid(tune_code(cia=True, sample=True), speed=7),
            "laid_out_stereo_ntsc": convert_input(0x07, 2, 0x1000, 0x1000, 0x1003, 0,
                                                  tune_code()),
            "laid_out_single_channel_muted": convert_input(0x21, 1, 0x1000, 0x1000, 0x1003, 1,
                                                           tune_code(cia=True)),
            "laid_out_tagged_faded_stems": convert_input(0x0B, 0, 0x1000, 0x1000, 0x1003, 0,
                                                         tune_code(sample=True)),
            "laid_out_precise_stereo_ntsc": convert_input(0x07, 0x82, 0x1000, 0x1000, 0x1003, 0,
                                                          tune_code(sample=True)),
            "laid_out_precise_8_bit_stems": convert_input(0x0B, 0x80, 0x1000, 0x1000, 0x1003, 1,
                                                          tune_code(cia=True)),
            "rsid_whole_file_precise": psid(rsid_data, init=rsid_init, play=0, songs=2,
                                            magic=b"RSID"),
            # Play stops the processor with a JAM on its first call.
            "laid_out_precise_jam_in_play": convert_input(0x01, 0x80, 0x1000, 0x1000, 0x1003, 0,
                                                          jam_in_play),
        },
    }


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--check", action="store_true",
                        help="compare the committed seeds instead of writing them")
    arguments = parser.parse_args()
    differences = []
    count = 0
    for (folder, target), files in seeds().items():
        corpus = os.path.join(HERE, folder, "corpus", target)
        for name, data in files.items():
            path = os.path.join(corpus, name)
            count += 1
            if arguments.check:
                try:
                    with open(path, "rb") as f:
                        same = f.read() == data
                except OSError:
                    same = False
                if not same:
                    differences.append(os.path.relpath(path, os.path.dirname(HERE)))
                continue
            os.makedirs(corpus, exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)
    if differences:
        print("make_seeds: these seeds differ from what the script writes "
              "(run fuzz/make_seeds.py):", file=sys.stderr)
        for path in differences:
            print("  " + path, file=sys.stderr)
        return 1
    print(f"make_seeds: {count} seeds {'checked' if arguments.check else 'written'}")
    return 0


if __name__ == "__main__":
    sys.exit(main())

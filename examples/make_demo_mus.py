#!/usr/bin/env python3
"""Writes examples/demo.mus, the project's own demo song for the built-in
.MUS player, from the readable listing below.

    python3 examples/make_demo_mus.py            # writes examples/demo.mus

The song: a 17-bar piece in C major at 100 beats a minute (one frame is one
play call; with the default CIA timer there are about 60 a second, and a
quarter note lasts 36 frames). Eight bars are played twice, then a closing
bar: 17 x 144 = 2448 frames, about 41 seconds, after which every voice halts.

- Voice 1, the tune: pulse waveform with a slow pulse sweep and a light
  vibrato.
- Voice 2, the bass: sawtooth; one bar's figure is defined as phrase 0 in
  the first bar and called, transposed to the chord, in the others.
- Voice 3, a hi-hat: short noise notes, one eighth each, in a repeat.

Event encoding (two bytes each): see tunes/mus_player.asm.
"""
import os
import struct

# Duration codes: whole, half, quarter, eighth.
W, H, Q, E = 2, 3, 4, 5
NAMES = {"C": 1, "D": 2, "E": 3, "F": 4, "G": 5, "A": 6, "B": 7}
NATURAL = 2


def note(name, octave, code, dotted=False, tie=False):
    """A note; octave is the octave field, 0 the highest (2: C5-B5)."""
    first = code << 2 | (0x20 if dotted else 0) | (0x40 if tie else 0)
    return [first, NAMES[name] | octave << 3 | NATURAL << 6]


def rest(code, dotted=False):
    return [code << 2 | (0x20 if dotted else 0), 0]


def sub(n, value):  # group A sub-command
    return [n << 4 | 6, value]


def group_b(s):
    return [1, s]


def repeat(count):
    return sub(3, count)


def end_repeat():
    return group_b(0x0D)


def define(phrase):
    return group_b(phrase << 4 | 6)


def call(phrase):
    return group_b(phrase << 4 | 2)


def phrase_return():
    return group_b(0x2D)


def halt():
    return group_b(2 << 5 | 0x0D)


def waveform(number):  # 1 triangle, 2 sawtooth, 4 pulse, 0 noise
    return group_b(number << 5 | 5)


def volume(level):
    return group_b(level << 4 | 14)


def attack(v):
    return group_b(v << 3 | 4)


def decay(v):
    return group_b(v << 4)


def sustain(v):
    return group_b(0x80 | v << 3 | 4)


def release(v):
    return group_b(v << 4 | 8)


def transpose(semitones):
    """Semitone transposition with no octave change."""
    if semitones >= 0:
        return sub(10, semitones << 4 | 0x0E)  # octaves ((7 << 1) >> 1) - 7 = 0
    return sub(10, (semitones + 11) << 4 | 1)  # octaves 0, semitones n - 11


def events(*items):
    out = []
    for item in items:
        out.extend(item)
    return out


def bar(*notes):
    return events(*(note(n, o, d, dot) for n, o, d, dot in notes))


# Voice 1: the tune, octave field 2 (C5) and 1 (C6).
tune_bars = [
    bar(("E", 2, Q, 0), ("G", 2, Q, 0), ("A", 2, Q, 0), ("G", 2, Q, 0)),
    bar(("E", 2, H, 0), ("D", 2, Q, 0), ("C", 2, Q, 0)),
    bar(("D", 2, Q, 0), ("E", 2, Q, 0), ("G", 2, Q, 0), ("E", 2, Q, 0)),
    events(note("D", 2, H, True), rest(Q)),
    bar(("E", 2, Q, 0), ("G", 2, Q, 0), ("A", 2, Q, 0), ("C", 1, Q, 0)),
    bar(("B", 2, Q, 0), ("A", 2, E, 0), ("G", 2, E, 0), ("A", 2, H, 0)),
    bar(("G", 2, Q, 0), ("E", 2, Q, 0), ("D", 2, Q, 0), ("E", 2, Q, 0)),
    bar(("C", 2, W, 0)),
]
voice1 = events(
    volume(15),
    sub(5, 6),  # pulse sweep step
    sub(8, 4),  # vibrato half-period
    sub(7, 8),  # vibrato depth
    repeat(2),
    *tune_bars,
    end_repeat(),
    bar(("E", 2, Q, 0), ("G", 2, Q, 0), ("C", 1, H, 0)),
    halt(),
)

# Voice 2: the bass, octave field 5 (C2); phrase 0 is one bar's figure.
bass_figure = bar(("C", 5, Q, 0), ("G", 5, Q, 0), ("C", 4, Q, 0), ("G", 5, Q, 0))
chords = [0, -3, -5, -5, 0, -7, -5, 0]  # C Am G G C F G C
bass_bars = [events(transpose(0), define(0), bass_figure, phrase_return())]
for shift in chords[1:]:
    bass_bars.append(events(transpose(shift), call(0)))
voice2 = events(
    waveform(2),
    attack(0), decay(9), sustain(6), release(6),
    repeat(2),
    *bass_bars,
    end_repeat(),
    transpose(0),
    note("C", 5, W),
    halt(),
)

# Voice 3: hi-hat, two eighths per repeat, 68 times = 17 bars.
voice3 = events(
    waveform(0),
    attack(0), decay(5), sustain(0), release(0),
    repeat(68),
    note("C", 0, E),
    note("G", 1, E),
    end_repeat(),
    halt(),
)

text = b"KORVEN DEMO\rA LITTLE TUNE IN C\r\0"
data = struct.pack("<HHHH", 0x0FFE, len(voice1), len(voice2), len(voice3))
data += bytes(voice1) + bytes(voice2) + bytes(voice3) + text

here = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(here, "demo.mus"), "wb") as f:
    f.write(data)

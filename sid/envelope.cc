// Envelopes. An envelope is a position on one of two stored curves (rising
// attack, falling decay) that advances by a per-sample step from the rate
// nibble, so a full curve lasts the chip's nominal time at any output
// frequency. Decay and release share the falling curve. Where a phase starts
// from a level reached in another phase, the position is looked up from that
// level, so the level goes on from where it was. Only the whole part of the
// position indexes the curve; the fraction carries through every change.
//
// The routine reference holds the state: the start and "new rate" routines
// do their one-off work and then replace themselves with the plain routine.
#include "sid/envelope.h"

#include <array>

#include "sid/oscillator.h"

namespace sid {

namespace {

namespace reg = c64::sid_register;

/// The bits of an offset that are a state's (even, below 16).
constexpr uint8_t kStateBits = 0x0E;
constexpr uint32_t kFractionMask = 0xFFFF;

inline uint32_t with_whole(uint32_t position, uint32_t whole) {
  return (whole << 16) | (position & kFractionMask);
}

/// Produces level L: stores it and returns it scaled by the master volume.
inline uint8_t produce_level(const SynthState& s, SidVoice& v, uint8_t level) {
  v.env_level = level;
  return s.tables.volume_table[s.master_volume][level];
}

uint8_t env_silent(SynthState&, SidVoice& v) {
  v.env_level = 0;
  return 0;
}

uint8_t env_sustain(SynthState& s, SidVoice& v) {
  return s.tables.volume_table[s.master_volume][v.sustain_level];
}

uint8_t env_sustain_start(SynthState& s, SidVoice& v) {
  v.env_state = EnvelopeOffset::kSustain;
  v.env_routine = &env_sustain;
  v.env_level = v.sustain_level;
  return env_sustain(s, v);
}

uint8_t env_decay(SynthState& s, SidVoice& v) {
  const uint32_t p = v.env_position >> 16;
  if (p >= kCurveLength) return env_sustain_start(s, v);
  const uint8_t level = s.tables.decay_curve[p];
  if (level <= v.sustain_level) return env_sustain_start(s, v);
  v.env_position += v.env_step;
  return produce_level(s, v, level);
}

uint8_t env_decay_new_rate(SynthState& s, SidVoice& v) {
  v.env_step = s.tables.release_steps[v.attack_decay & 0x0F];
  v.env_routine = &env_decay;
  return env_decay(s, v);
}

uint8_t env_attack(SynthState& s, SidVoice& v) {
  const uint32_t p = v.env_position >> 16;
  if (p >= kCurveLength) {
    v.env_state = EnvelopeOffset::kDecay;
    v.env_position &= kFractionMask;
    return env_decay_new_rate(s, v);
  }
  v.env_position += v.env_step;
  return produce_level(s, v, s.tables.attack_curve[p]);
}

uint8_t env_attack_new_rate(SynthState& s, SidVoice& v) {
  v.env_step = s.tables.attack_steps[v.attack_decay >> 4];
  v.env_routine = &env_attack;
  return env_attack(s, v);
}

uint8_t env_attack_start(SynthState& s, SidVoice& v) {
  v.env_state = EnvelopeOffset::kAttack;
  v.env_position = with_whole(v.env_position, s.tables.attack_position[v.env_level]);
  return env_attack_new_rate(s, v);
}

uint8_t env_release(SynthState& s, SidVoice& v) {
  const uint32_t p = v.env_position >> 16;
  if (p >= kCurveLength) {
    // A finished release stays in release at level 0 until the next gate-on.
    v.env_level = 0;
    return 0;
  }
  v.env_position += v.env_step;
  return produce_level(s, v, s.tables.decay_curve[p]);
}

uint8_t env_release_new_rate(SynthState& s, SidVoice& v) {
  v.env_step = s.tables.release_steps[v.sustain_release & 0x0F];
  v.env_routine = &env_release;
  return env_release(s, v);
}

uint8_t env_release_start(SynthState& s, SidVoice& v) {
  v.env_state = EnvelopeOffset::kRelease;
  v.env_position = with_whole(v.env_position, s.tables.decay_position[v.env_level]);
  return env_release_new_rate(s, v);
}

/// Routine by (state offset with the register-change bit) / 2. A changed
/// rate register re-enters the running phase through its "new rate" routine;
/// sustain re-enters through its start, taking the new level at once.
constexpr std::array<EnvelopeRoutine, 16> kEnvelopeRoutines = {
    &env_attack_start,      // 0: attack start
    &env_release_start,     // 2: release start
    &env_attack,            // 4: attack
    &env_decay,             // 6: decay
    &env_sustain,           // 8: sustain
    &env_release,           // 10: release
    &env_silent,            // 12: idle
    &env_silent,            // 14: (not a state)
    &env_attack_start,      // 16: attack start, registers changed
    &env_release_start,     // 18: release start, registers changed
    &env_attack_new_rate,   // 20: attack, registers changed
    &env_decay_new_rate,    // 22: decay, registers changed
    &env_sustain_start,     // 24: sustain, registers changed
    &env_release_new_rate,  // 26: release, registers changed
    &env_silent,            // 28: idle, registers changed
    &env_silent,            // 30: (not a state)
};

}  // namespace

bool steady_envelope_level(const SynthState& synth, SidVoice& v, uint8_t& scaled) {
  if (v.env_routine == &env_sustain) {
    scaled = synth.tables.volume_table[synth.master_volume][v.sustain_level];
    return true;
  }
  if (v.env_routine == &env_silent ||
      (v.env_routine == &env_release && (v.env_position >> 16) >= kCurveLength)) {
    v.env_level = 0;
    scaled = 0;
    return true;
  }
  return false;
}

EnvelopeRoutine envelope_routine_at(uint8_t offset) {
  return kEnvelopeRoutines[(offset & (kStateBits | kRegistersChangedBit)) >> 1];
}

void decode_voice_registers(SynthState& synth, c64::C64Machine& machine, int index) {
  SidVoice& v = synth.voices[static_cast<size_t>(index)];
  uint8_t s = static_cast<uint8_t>(v.env_state);
  bool& gate_off_seen = machine.gate_off_seen[kSynthChip][static_cast<size_t>(index)];
  if (gate_off_seen) {
    s |= kGateOffSeenBit;
    // Consumed here: a chunk that finishes the same play period at the start
    // of the next buffer must not restart the attack a second time.
    gate_off_seen = false;
  }

  const VoiceRegisters registers = voice_registers(machine, index);
  const uint8_t previous = decode_oscillator_registers(v, registers);
  const uint8_t control = v.control;

  if (control & reg::kGateBit) {
    if ((s & kGateOffSeenBit) || !(previous & reg::kGateBit)) {
      s = static_cast<uint8_t>(EnvelopeOffset::kAttackStart);
      v.main.samples_left = 0;
      v.sum_osc.samples_left = 0;
      v.diff_osc.samples_left = 0;
    }
  } else if (previous & reg::kGateBit) {
    s = static_cast<uint8_t>(EnvelopeOffset::kReleaseStart);
  }

  const uint8_t attack_decay = registers[reg::kAttackDecay];
  const uint8_t sustain_release = registers[reg::kSustainRelease];
  if (attack_decay != v.attack_decay || sustain_release != v.sustain_release) {
    v.attack_decay = attack_decay;
    v.sustain_release = sustain_release;
    s |= kRegistersChangedBit;
  }
  v.sustain_level = kLevelTable[v.sustain_release >> 4];
  v.env_routine = envelope_routine_at(s);
  v.env_state = static_cast<EnvelopeOffset>(s & kStateBits);
}

}  // namespace sid

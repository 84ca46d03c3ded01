// Oscillator set-up: the register copies of a chunk, the choice of the
// per-sample routine and the period lengths and phase steps, computed once
// per chunk (the only divisions the oscillators need).
#include "sid/oscillator.h"

#include "c64/sid_map.h"
#include "platform/byte_order.h"
#include "sid/oscillator_steps.h"

namespace sid {

namespace {

using namespace oscillator_steps;
namespace reg = c64::sid_register;

void choose_routine(SidVoice& v, OscillatorKind kind) {
  v.oscillator_index = routine_index(kind, v.wave_select);
  v.oscillator_routine = kRoutines[v.oscillator_index];
}

/// Period length rate_ratio / divisor in 16.16 and its two phase steps.
void set_period(PeriodOscillator& x, const SynthState& synth, uint32_t divisor) {
  // The divisor must not be 0: prepare_oscillators passes at least kLowestOscillatorFrequency, and
  // set_ring_period handles 0 itself.
  const uint32_t whole = synth.rate_ratio / divisor;
  const uint32_t remainder = synth.rate_ratio % divisor;
  x.period_whole = whole;
  // Widened because a sum of two frequencies reaches 131070, and a remainder that large shifted by
  // 16 overflows 32 bits. Ratio 1000 over divisor 300 gives 3 whole samples and a fraction of
  // 21845/65536.
  x.period_fraction = static_cast<uint16_t>((static_cast<uint64_t>(remainder) << 16) / divisor);
  const PeriodSteps steps = period_steps(division_table(synth), whole);
  x.short_step = steps.short_step;
  x.long_step = steps.long_step;
}

/// A sum or difference oscillator at frequency f (0 stops it from starting
/// new periods; its steps stay as they were).
void set_ring_period(PeriodOscillator& x, const SynthState& synth, uint32_t f) {
  // With both period parts 0 the sum in start_period cannot carry, so a running period counts out
  // its samples_left and none follows.
  if (f == 0) {
    x.period_whole = 0;
    x.period_fraction = 0;
    x.phase &= kWholeMask;
    return;
  }
  set_period(x, synth, f);
}

}  // namespace

OscillatorRoutine standard_routine(uint8_t wave_select) {
  return kRoutines[wave_select & 0x1F];
}

VoiceRegisters voice_registers(const c64::C64Machine& machine, int index) {
  // The span is a view into machine.io, not a copy, so it must not outlive the machine.
  const uint16_t first = c64::sid_register_index(machine.sid_map, kSynthChip,
                                                 reg::voice_slot(static_cast<uint8_t>(index), 0));
  return VoiceRegisters(machine.io.data() + first, reg::kVoiceStride);
}

uint8_t decode_oscillator_registers(SidVoice& voice, VoiceRegisters registers) {
  voice.frequency = platform::read_le16(registers, reg::kFrequencyLow);
  voice.pulse_width =
      static_cast<uint16_t>(platform::read_le16(registers, reg::kPulseWidthLow) & 0x0FFF);
  const uint8_t previous = voice.control;
  const uint8_t control = registers[reg::kControl];
  voice.control = control;
  // A change in the upper four bits makes the next step start a period; the phase is not cleared
  // here.
  if ((control ^ previous) & 0xF0) voice.main.samples_left = 0;
  // Gate, sync and ring drop out and the test bit becomes bit 0: control $41 gives 8, kSelPulse.
  voice.wave_select = static_cast<uint8_t>(control >> 3);
  return previous;
}

void prepare_oscillators(const SynthState& synth, SidVoice& v) {
  const uint8_t c = v.control;
  if ((c & (kTriangleBit | kRingBit)) != (kTriangleBit | kRingBit)) {
    choose_routine(v, OscillatorKind::kStandard);
    // Clearing samples_left too silences the voice at its next sample, as standard_step then finds
    // no period to start.
    if (v.frequency < kLowestOscillatorFrequency) {
      v.main.samples_left = 0;
      v.main.period_whole = 0;
      v.main.period_fraction = 0;
      v.noise_step = 0;
      v.noise_position = 0;
      return;
    }
    set_period(v.main, synth, v.frequency);
    if (c & kNoiseBit) {
      v.noise_step = static_cast<uint32_t>((uint64_t{v.frequency} << 16) / kNoiseDivisor);
    }
    return;
  }

  if (c & kPulseBit) {
    choose_routine(v, OscillatorKind::kRingPulse);
    // Here samples_left stays, so a running pulse period is counted out first.
    if (v.frequency < kLowestOscillatorFrequency) {
      v.main.period_whole = 0;
      v.main.period_fraction = 0;
      v.main.fraction_sum = 0;
    } else {
      set_period(v.main, synth, v.frequency);
    }
  } else {
    // ring_step advances only the sum and difference oscillators, so main needs no period.
    choose_routine(v, OscillatorKind::kRing);
  }
  const uint32_t own = v.frequency;
  // Read from the other voice's copy, so that voice must be decoded first.
  const uint32_t source = v.ring_source->frequency;
  set_ring_period(v.sum_osc, synth, own + source);
  // Frequencies 3000 and 2000 give 5000 and 1000; equal ones give 0.
  set_ring_period(v.diff_osc, synth, own > source ? own - source : source - own);
}

}  // namespace sid

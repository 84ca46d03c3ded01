// Envelope level sequences: attack, decay to the sustain level, release,
// re-attacks, register changes, the master volume and the ENV3 read-back.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "synth_fixture.h"

namespace sid {

namespace {

int attack_curve_at(uint32_t i) {
  return i >= 2399 ? 255 : static_cast<int>(255.0 * (1.0 - std::exp(-10.0 * i / 2400.0)));
}
int decay_curve_at(uint32_t i) {
  return std::min(255, static_cast<int>(256.0 * std::exp(-6.0 * i / 2400.0)));
}
uint32_t first_decay_position(int level) {
  for (uint32_t i = 0; i < 2400; ++i) {
    if (decay_curve_at(i) == level) return i;
  }
  return 2399;
}
uint32_t first_attack_position(int level) {
  for (uint32_t i = 0; i < 2400; ++i) {
    if (attack_curve_at(i) == level) return i;
  }
  return 2399;
}

constexpr uint32_t kAttack0Step = 3574690;  // 2400 positions in 44 samples at 22050 Hz
constexpr uint32_t kDecay0Step = 893672;    // 2400 positions in 176 samples

TEST(Envelope, Attack0At22050Takes45Samples) {
  SynthRig rig;
  rig.set_voice(0, 7493, 0, 0x21, 0x00, 0x80);
  rig.begin_chunk();
  std::vector<int> levels;
  for (int k = 0; k < 46; ++k) {
    const uint8_t e = rig.step_envelope(0);
    EXPECT_EQ(e, rig.voice(0).env_level);  // volume 15 leaves the level as it is
    levels.push_back(rig.voice(0).env_level);
    if (k < 45) {
      EXPECT_EQ(rig.voice(0).env_state, EnvelopeOffset::kAttack) << k;
    }
  }
  for (uint32_t k = 0; k < 45; ++k) {
    EXPECT_EQ(levels[k], attack_curve_at((k * kAttack0Step) >> 16)) << k;
  }
  const int start[] = {0, 51, 93, 125, 152};
  for (int k = 0; k < 5; ++k) EXPECT_EQ(levels[k], start[k]);
  EXPECT_EQ(levels[24], 253);
  EXPECT_EQ(levels[25], 254);  // the 26th sample
  EXPECT_EQ(levels[43], 254);
  EXPECT_EQ(levels[44], 255);  // the 45th
  EXPECT_EQ(levels[45], 255);  // the first of the decay
  EXPECT_EQ(rig.voice(0).env_state, EnvelopeOffset::kDecay);
}

TEST(Envelope, DecayEndsAtTheSustainLevel) {
  struct Case {
    uint8_t sustain_release;
    int sustain;
  };
  const Case cases[] = {{0xF0, 255}, {0x80, 155}, {0x00, 0}};
  for (const Case& c : cases) {
    SynthRig rig;
    rig.set_voice(0, 7493, 0, 0x21, 0x00, c.sustain_release);
    rig.begin_chunk();
    SidVoice& v = rig.voice(0);
    for (int k = 0; k < 45; ++k) rig.step_envelope(0);
    // The decay starts at position 0 with the attack's fraction.
    uint32_t position = (45 * kAttack0Step) & 0xFFFF;
    int samples = 0;
    for (;; ++samples) {
      const uint8_t e = rig.step_envelope(0);
      const int expected = decay_curve_at(position >> 16);
      if (expected <= c.sustain) break;
      ASSERT_EQ(v.env_state, EnvelopeOffset::kDecay);
      ASSERT_EQ(e, expected) << samples;
      position += kDecay0Step;
    }
    EXPECT_EQ(v.env_state, EnvelopeOffset::kSustain);
    EXPECT_EQ(v.env_level, c.sustain);
    if (c.sustain == 255) {
      EXPECT_EQ(samples, 0);  // 255 is not above 255
    }
    if (c.sustain == 0) {
      EXPECT_GE(position >> 16, 2219u);
    }
    for (int k = 0; k < 100; ++k) EXPECT_EQ(rig.step_envelope(0), c.sustain);
  }
}

TEST(Envelope, ReleaseFromMidAttackAndAttackFromRelease) {
  SynthRig rig;
  rig.set_voice(0, 7493, 0, 0x21, 0x80, 0xF8);  // attack 100 ms, release 300 ms
  rig.begin_chunk();
  SidVoice& v = rig.voice(0);
  while (v.env_level < 100) rig.step_envelope(0);
  const int reached = v.env_level;

  rig.set_voice(0, 7493, 0, 0x20, 0x80, 0xF8);  // gate off
  rig.begin_chunk();
  EXPECT_EQ(v.env_state, EnvelopeOffset::kReleaseStart);
  EXPECT_EQ(rig.step_envelope(0), reached);
  EXPECT_EQ(v.env_state, EnvelopeOffset::kRelease);
  EXPECT_EQ((v.env_position - v.env_step) >> 16, first_decay_position(reached));
  EXPECT_EQ(v.env_step, rig.synth->tables.release_steps[8]);
  int previous = reached;
  while (v.env_level > 40) {
    rig.step_envelope(0);
    ASSERT_LE(v.env_level, previous);
    previous = v.env_level;
  }
  const int released = v.env_level;

  rig.set_voice(0, 7493, 0, 0x21, 0x80, 0xF8);  // gate on again
  rig.begin_chunk();
  EXPECT_EQ(rig.step_envelope(0), released);
  EXPECT_EQ(v.env_state, EnvelopeOffset::kAttack);
  EXPECT_EQ((v.env_position - v.env_step) >> 16, first_attack_position(released));
}

TEST(Envelope, FinishedReleaseStaysAtZero) {
  SynthRig rig;
  rig.set_voice(0, 7493, 0, 0x21, 0x00, 0xF0);
  rig.begin_chunk();
  for (int k = 0; k < 100; ++k) rig.step_envelope(0);
  rig.set_voice(0, 7493, 0, 0x20, 0x00, 0xF0);  // release 8 ms: 176 samples
  rig.begin_chunk();
  for (int k = 0; k < 177; ++k) rig.step_envelope(0);
  for (int k = 0; k < 50; ++k) EXPECT_EQ(rig.step_envelope(0), 0);
  EXPECT_EQ(rig.voice(0).env_state, EnvelopeOffset::kRelease);
  EXPECT_EQ(rig.voice(0).env_level, 0);
}

TEST(Envelope, IdleUntilTheFirstGate) {
  SynthRig rig;
  rig.set_voice(0, 7493, 0, 0x20, 0x00, 0xF0);
  rig.begin_chunk();
  for (int k = 0; k < 10; ++k) EXPECT_EQ(rig.step_envelope(0), 0);
  EXPECT_EQ(rig.voice(0).env_state, EnvelopeOffset::kIdle);
  // A register change while idle stays idle.
  rig.set_voice(0, 7493, 0, 0x20, 0x11, 0x22);
  rig.begin_chunk();
  EXPECT_EQ(rig.step_envelope(0), 0);
  EXPECT_EQ(rig.voice(0).env_state, EnvelopeOffset::kIdle);
}

TEST(Envelope, GateOffSeenRestartsTheAttackOnceAcrossACarriedChunk) {
  SynthRig rig;
  rig.set_voice(0, 7493, 0, 0x21, 0x04, 0x80);  // decay 114 ms to sustain 155
  rig.render(500);
  SidVoice& v = rig.voice(0);
  ASSERT_EQ(v.env_state, EnvelopeOffset::kSustain);
  ASSERT_EQ(v.env_level, 155);

  // The play call wrote $20 and then $21: the decoded gate is on before and
  // after, but the flag shows the gate-off.
  rig.machine->gate_off_seen[0][0] = true;
  rig.render(20);
  EXPECT_EQ(rig.machine->gate_off_seen[0][0], false);
  EXPECT_EQ(v.env_state, EnvelopeOffset::kAttack);
  EXPECT_GT(v.env_level, 155);

  // The rest of the same play period, at the start of the next buffer: the
  // attack goes on into the decay and is not restarted (a restart would
  // leave the state at attack start and the oscillator's period at 0).
  const uint32_t samples_left = v.main.samples_left;
  ASSERT_NE(samples_left, 0u);
  rig.render(0, false);
  EXPECT_EQ(v.env_state, EnvelopeOffset::kAttack);
  EXPECT_EQ(v.main.samples_left, samples_left);
  rig.render(40, false);
  EXPECT_EQ(v.env_state, EnvelopeOffset::kDecay);
  const int after_carried = v.env_level;
  rig.render(10, false);
  EXPECT_LE(v.env_level, after_carried);
  EXPECT_EQ(v.env_state, EnvelopeOffset::kDecay);

  // Without the flag a gate that stays on does nothing.
  rig.render(1000);
  EXPECT_EQ(v.env_state, EnvelopeOffset::kSustain);
}

TEST(Envelope, GateOffSeenWithTheGateOffReleases) {
  SynthRig rig;
  rig.set_voice(1, 7493, 0, 0x21, 0x00, 0xF0);
  rig.render(100);
  rig.set_voice(1, 7493, 0, 0x20, 0x00, 0xF0);
  rig.machine->gate_off_seen[0][1] = true;
  rig.render(1);
  EXPECT_EQ(rig.voice(1).env_state, EnvelopeOffset::kRelease);
  EXPECT_EQ(rig.machine->gate_off_seen[0][1], false);
}

TEST(Envelope, RegisterChangesReenterTheRunningPhase) {
  SynthRig rig;
  rig.set_voice(0, 7493, 0, 0x21, 0x00, 0x80);
  rig.begin_chunk();
  SidVoice& v = rig.voice(0);
  for (int k = 0; k < 400; ++k) rig.step_envelope(0);
  ASSERT_EQ(v.env_state, EnvelopeOffset::kSustain);

  struct Case {
    uint8_t sustain_release;
    int level;
  };
  const Case cases[] = {{0x85, 155}, {0xC5, 216}, {0x45, 77}, {0x4A, 77}};
  for (const Case& c : cases) {
    rig.set_voice(0, 7493, 0, 0x21, 0x00, c.sustain_release);
    rig.begin_chunk();
    EXPECT_EQ(rig.step_envelope(0), c.level);
    EXPECT_EQ(v.env_level, c.level);
    EXPECT_EQ(v.env_state, EnvelopeOffset::kSustain);
  }

  // A new attack nibble during the attack keeps the position and takes the
  // new step from the chunk's first sample on.
  SynthRig slow;
  slow.set_voice(0, 7493, 0, 0x21, 0x80, 0xF0);
  slow.begin_chunk();
  for (int k = 0; k < 100; ++k) slow.step_envelope(0);
  const uint32_t position = slow.voice(0).env_position;
  slow.set_voice(0, 7493, 0, 0x21, 0x40, 0xF0);
  slow.begin_chunk();
  slow.step_envelope(0);
  const uint32_t attack4 = 157286400u / 837;  // 38 ms are 837 samples at 22050 Hz
  EXPECT_EQ(slow.voice(0).env_position, position + attack4);
  EXPECT_EQ(slow.voice(0).env_level, attack_curve_at(position >> 16));
  EXPECT_EQ(slow.voice(0).env_state, EnvelopeOffset::kAttack);
}

TEST(Envelope, MasterVolumeScalesTheLevel) {
  for (uint8_t volume : {uint8_t{0}, uint8_t{8}, uint8_t{15}, uint8_t{1}}) {
    SynthRig rig;
    const int factor[] = {0, 23, 41, 57, 77, 96, 114, 132, 155, 173, 187, 200, 216, 228, 241, 255};
    rig.io(0xD418) = static_cast<uint8_t>(0xF0 | volume);  // filter bits are ignored
    rig.set_voice(0, 7493, 0, 0x21, 0x20, 0xA0);
    rig.begin_chunk();
    EXPECT_EQ(rig.synth->master_volume, volume);
    for (int k = 0; k < 3000; ++k) {
      const uint8_t e = rig.step_envelope(0);
      ASSERT_EQ(e, rig.voice(0).env_level * factor[volume] / 255) << k;
    }
    EXPECT_EQ(rig.voice(0).env_state, EnvelopeOffset::kSustain);
    EXPECT_EQ(rig.voice(0).env_level, 187);
  }
}

TEST(Envelope, Env3ReadsBackTheUnscaledLevelOfVoice3) {
  SynthRig rig;
  rig.io(0xD418) = 0x00;
  rig.set_voice(2, 7493, 0, 0x21, 0x80, 0xF0);
  const std::vector<uint8_t> out = rig.render(300);
  EXPECT_GT(rig.voice(2).env_level, 0);
  EXPECT_EQ(rig.io(0xD41C), rig.voice(2).env_level);
  for (uint8_t byte : out) ASSERT_EQ(byte, 128);
}

}  // namespace

}  // namespace sid

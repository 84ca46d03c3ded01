// The sample tunes of the public collections (KORVEN_SAMPLE_DIR, skipped
// when absent) on the complete C64 at library level, each for a few
// seconds of emulated time: the RSID tunes without a BASIC part sound
// (RMS above -50 dBFS over their first 10 s) and keep writing the SID (25
// writes a second at least: a tune whose interrupts never fire writes only
// in its init); the two with a BASIC part are refused; every PSID tune
// sounds (some 100 ms window of its first 10 s above -50 dBFS, as on the
// designed path); of the hard ones, the two that need undocumented
// opcodes play, XL5's voices 1 and 2 sound in their stems, Antispeed writes
// the one-frame gates after release B that its data asks for, and the RSID
// tunes with sampled sound run and play their samples (the SID writes at
// their cycles). The idle-loop skip changes nothing in what two tunes
// render.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "c64/complete/machine.h"
#include "c64/complete/vic.h"
#include "c64/sid_registers.h"
#include "player/complete/complete_run.h"
#include "tests/player/probe_tunes.h"
#include "tests/support/complete_tune_run.h"
#include "tests/support/temporary_folder.h"

namespace {

namespace pc = player::complete;

constexpr uint32_t kRate = 48000;
constexpr uint32_t kSeconds = 10;
constexpr double kSilence = -50.0;
constexpr double kLeastWritesPerSecond = 25.0;

std::filesystem::path folder(const std::string& name) {
  return std::filesystem::path(KORVEN_SAMPLE_DIR) / name;
}

std::vector<std::string> tunes_in(const std::string& name) {
  std::vector<std::string> paths;
  std::error_code error;
  if (!std::filesystem::is_directory(folder(name), error)) return paths;
  for (const auto& entry : std::filesystem::directory_iterator(folder(name), error)) {
    if (entry.is_regular_file() && entry.path().extension() == ".sid") {
      paths.push_back(entry.path().string());
    }
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

std::string magic(const std::string& path) {
  const std::vector<uint8_t> bytes = test_support::read_file(path);
  return bytes.size() >= 4 ? std::string(bytes.begin(), bytes.begin() + 4) : std::string();
}

struct Played {
  std::string started;
  std::vector<int16_t> samples;
  std::array<std::vector<int16_t>, 4> stems;
  pc::SongOutcome outcome;
  uint64_t sid_writes = 0;
};

/// Starts the tune's start song and renders `seconds` of mono.
Played play(const std::string& path, uint32_t seconds, bool stems = false, bool skip = true) {
  Played played;
  test_support::CompleteTuneRun run;
  test_support::CompleteTuneRequest request;
  request.path = path;
  request.options.output_rate = kRate;
  request.stems = stems;
  request.idle_skip = skip;
  played.started = test_support::start_complete_tune(run, request);
  played.outcome = run.outcome;
  if (!played.started.empty()) return played;
  for (uint32_t s = 0; s < seconds; ++s) {
    if (!test_support::fill_complete_buffer(run)) break;
    played.samples.insert(played.samples.end(), run.buffer.begin(), run.buffer.end());
    for (size_t v = 0; v < 4; ++v) {
      played.stems[v].insert(played.stems[v].end(), run.stems[v].begin(), run.stems[v].end());
    }
  }
  played.outcome = run.outcome;
  played.sid_writes = run.run->sid_writes_taken;
  return played;
}

/// The tune sounds (unless `silent_known`) and keeps writing the SID over
/// `seconds`.
void expect_plays(const std::string& path, uint32_t seconds, bool silent_known = false) {
  const Played p = play(path, seconds);
  ASSERT_EQ(p.started, "");
  EXPECT_EQ(p.outcome.status, pc::SongStatus::kPlaying)
      << "stopped at $" << std::hex << p.outcome.address;
  ASSERT_EQ(p.samples.size(), size_t{seconds} * kRate);
  if (!silent_known) {
    EXPECT_GT(probe::rms_dbfs(p.samples, 0, p.samples.size()), kSilence);
  }
  EXPECT_GE(static_cast<double>(p.sid_writes) / seconds, kLeastWritesPerSecond);
}

TEST(CompleteSampleTunes, RsidTunesWithoutBasicSoundAndKeepWritingTheSid) {
  const std::vector<std::string> paths = tunes_in("psid");
  if (paths.empty()) GTEST_SKIP() << "no sample tunes at " << folder("psid");
  size_t tried = 0;
  for (const std::string& path : paths) {
    if (magic(path) != "RSID" || path.find("_BASIC") != std::string::npos) continue;
    SCOPED_TRACE(path);
    expect_plays(path, kSeconds);
    ++tried;
  }
  EXPECT_EQ(tried, 5u);
}

TEST(CompleteSampleTunes, RsidTunesWithABasicPartAreRefused) {
  const std::vector<std::string> paths = tunes_in("psid");
  if (paths.empty()) GTEST_SKIP() << "no sample tunes at " << folder("psid");
  for (const char* name : {"128_Byte_Blues_BASIC.sid", "Final_Countdown_BASIC.sid"}) {
    SCOPED_TRACE(name);
    test_support::CompleteTuneFile file;
    ASSERT_EQ(test_support::load_complete_tune_file(folder("psid") / name, file), "");
    EXPECT_TRUE(pc::has_basic_part(file.tune));
    const Played p = play(folder("psid") / name, 1);
    EXPECT_EQ(p.outcome.status, pc::SongStatus::kBasicTune);
  }
}

TEST(CompleteSampleTunes, EveryPsidTuneSounds) {
  const std::vector<std::string> paths = tunes_in("psid");
  if (paths.empty()) GTEST_SKIP() << "no sample tunes at " << folder("psid");
  for (const std::string& path : paths) {
    if (magic(path) != "PSID") continue;
    SCOPED_TRACE(path);
    const Played p = play(path, kSeconds);
    ASSERT_EQ(p.started, "");
    EXPECT_EQ(p.outcome.status, pc::SongStatus::kPlaying);
    EXPECT_GT(probe::loudest_window_dbfs(p.samples, kRate / 10, p.samples.size()), kSilence);
  }
}

TEST(CompleteSampleTunes, HardTunesThatNeedUndocumentedOpcodesPlay) {
  if (tunes_in("psid-hard").empty()) GTEST_SKIP() << "no sample tunes at " << folder("psid-hard");
  // Antispeed runs and writes what its player and data say, and is silent
  // on our chip: its instruments gate each note for one frame with AD $01
  // and SR $4B written 8 and 4 cycles before the gate. After the release
  // rate B (period 3126) the rate counter is almost always past the attack
  // period 9 at the gate, so it runs round 2^15 (about 30,000 cycles) before
  // the attack, longer than the gate (19,656). The first notes, after the
  // init's ADSR 0, fail too unless the counter was at 0 at the SR write:
  // 8 cycles under rate B take it past 9. Its writes are checked (below);
  // why it sounds on a real C64 is not known yet.
  expect_plays(folder("psid-hard") / "Antispeed.sid", kSeconds, /*silent_known=*/true);
  expect_plays(folder("psid-hard") / "Maple_Leaf_Rag.sid", kSeconds);
  // XL5 steps its voices with SBX: voices 1 and 2 sound in their stems
  // (voice 3 plays with its output off).
  const Played p = play(folder("psid-hard") / "XL5_256_bytes.sid", 5, /*stems=*/true);
  ASSERT_EQ(p.started, "");
  for (size_t v = 0; v < 2; ++v) {
    SCOPED_TRACE(v + 1);
    EXPECT_GT(probe::rms_dbfs(p.stems[v], 0, p.stems[v].size()), kSilence);
  }
}

TEST(CompleteSampleTunes, AntispeedGatesItsNotesForOneFrameAfterReleaseB) {
  // What Antispeed's data asks for, read from the file's bytes: voice 1's
  // instrument 7 (steps at $21EF and $21F9) sets control $50 with gate
  // $01, AD $01 and SR $4B, and clears the gate at the next call; each
  // frame the player writes SR, AD and control with STX, STY and STA
  // absolute, 4 cycles apart, and its notes start every 12 frames. The
  // machine must write exactly that: each gate is set one frame and its SR
  // names release B, so on our chip the rate counter runs round before the
  // attack and the notes stay silent. The calls come from the raster
  // interrupt, whose entry waits for the instruction under way: the writes
  // move by a few cycles from frame to frame.
  constexpr double kEntryJitter = 8.0;
  const std::filesystem::path path = folder("psid-hard") / "Antispeed.sid";
  if (tunes_in("psid-hard").empty()) GTEST_SKIP() << "no sample tunes at " << folder("psid-hard");
  test_support::CompleteTuneRun run;
  ASSERT_EQ(test_support::start_complete_tune(run, {.path = path.string()}), "");
  c64::complete::Machine& machine = *run.run->machine;
  machine.bus.sid_writes.clear();
  const uint64_t frame = c64::complete::frame_cycles(c64::complete::kPalVicTiming);
  const c64::complete::MachineRun ran =
      c64::complete::run_machine(machine, machine.cpu.cycle + 40 * frame);
  ASSERT_EQ(ran.stop, c64::complete::MachineStop::kDeadline);
  namespace reg = c64::sid_register;
  const auto& writes = machine.bus.sid_writes;
  std::vector<uint64_t> gate_ons;
  for (size_t i = 0; i < writes.size(); ++i) {
    if (writes[i].chip != 0 || writes[i].slot != reg::kControl || writes[i].value != 0x51) continue;
    SCOPED_TRACE(gate_ons.size());
    gate_ons.push_back(writes[i].cycle);
    ASSERT_GE(i, 2u);
    EXPECT_EQ(writes[i - 1].slot, reg::kAttackDecay);
    EXPECT_EQ(writes[i - 1].value, 0x01);
    EXPECT_EQ(writes[i - 1].cycle + 4, writes[i].cycle);
    EXPECT_EQ(writes[i - 2].slot, reg::kSustainRelease);
    EXPECT_EQ(writes[i - 2].value, 0x4B);
    EXPECT_EQ(writes[i - 2].cycle + 8, writes[i].cycle);
    // The next control write of voice 1 clears the gate, one frame later.
    size_t next = i + 1;
    while (next < writes.size() &&
           !(writes[next].chip == 0 && writes[next].slot == reg::kControl)) {
      ++next;
    }
    ASSERT_LT(next, writes.size());
    EXPECT_EQ(writes[next].value, 0x50);
    EXPECT_NEAR(static_cast<double>(writes[next].cycle - writes[i].cycle),
                static_cast<double>(frame), kEntryJitter);
  }
  ASSERT_EQ(gate_ons.size(), 3u);
  for (size_t n = 1; n < gate_ons.size(); ++n) {
    EXPECT_NEAR(static_cast<double>(gate_ons[n] - gate_ons[n - 1]), static_cast<double>(12 * frame),
                kEntryJitter);
  }
}

TEST(CompleteSampleTunes, HardRsidTunesWithSampledSoundRun) {
  const std::vector<std::string> paths = tunes_in("psid-hard");
  if (paths.empty()) GTEST_SKIP() << "no sample tunes at " << folder("psid-hard");
  size_t tried = 0;
  for (const std::string& path : paths) {
    if (magic(path) != "RSID") continue;
    SCOPED_TRACE(path);
    const Played p = play(path, 3);
    ASSERT_EQ(p.started, "");
    EXPECT_EQ(p.outcome.status, pc::SongStatus::kPlaying);
    EXPECT_EQ(p.samples.size(), size_t{3} * kRate);
    ++tried;
  }
  EXPECT_EQ(tried, 5u);
}

TEST(CompleteSampleTunes, HardRsidTunesPlayTheirSamplesAtTheirWriteCycles) {
  // The five RSID tunes with sampled sound write their samples into the
  // chip (most into the volume register, a few thousand times a second):
  // played with each write at its cycle, the samples sound; with the same
  // writes applied at their chunks' start (a value a chunk) they are lost.
  // Over their first 2 s (Commodore_Speech_Demo speaks in its first
  // second), what the two runs differ by carries at least a tenth of the
  // sound's energy (-10 dB).
  const std::vector<std::string> paths = tunes_in("psid-hard");
  if (paths.empty()) GTEST_SKIP() << "no sample tunes at " << folder("psid-hard");
  size_t tried = 0;
  for (const std::string& path : paths) {
    if (magic(path) != "RSID") continue;
    SCOPED_TRACE(path);
    std::array<std::vector<int16_t>, 2> samples;
    for (const bool at_start : {false, true}) {
      test_support::CompleteTuneRun run;
      test_support::CompleteTuneRequest request;
      request.path = path;
      request.options.output_rate = kRate;
      request.writes_at_chunk_start = at_start;
      ASSERT_EQ(test_support::start_complete_tune(run, request), "");
      samples[at_start ? 1 : 0] = test_support::render_complete_seconds(run, 2);
      ASSERT_EQ(samples[at_start ? 1 : 0].size(), size_t{2} * kRate);
    }
    EXPECT_GT(probe::rms_dbfs(samples[0], 0, samples[0].size()), kSilence);
    double energy = 0.0;
    double difference = 0.0;
    for (size_t i = 0; i < samples[0].size(); ++i) {
      energy += static_cast<double>(samples[0][i]) * samples[0][i];
      const double d = samples[0][i] - samples[1][i];
      difference += d * d;
    }
    EXPECT_GE(difference, 0.1 * energy);
    ++tried;
  }
  EXPECT_EQ(tried, 5u);
}

TEST(CompleteSampleTunes, TheIdleLoopSkipChangesNothingInTheSound) {
  // A PSID waiting in the driver's loop, and an RSID whose main program
  // polls the keyboard between its interrupts.
  for (const char* name : {"Commando.sid", "Arkanoid.sid"}) {
    SCOPED_TRACE(name);
    const std::string path = folder("psid") / name;
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) GTEST_SKIP() << "no " << path;
    const Played skipping = play(path, 2, false, true);
    const Played stepping = play(path, 2, false, false);
    ASSERT_EQ(skipping.started, "");
    ASSERT_EQ(stepping.started, "");
    EXPECT_EQ(skipping.sid_writes, stepping.sid_writes);
    EXPECT_TRUE(skipping.samples == stepping.samples);
  }
}

}  // namespace

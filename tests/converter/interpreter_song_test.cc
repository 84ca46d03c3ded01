// Tests of the designed machine's song start: the song a choice plays, the
// registers and bank its init routine runs with, the machine it starts
// from (environment, SID map and window, the .MUS block), the play
// routine's bank, the replay speed, and an init routine that never returns.
#include "converter/interpreter_song.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "c64/sid_map.h"
#include "platform/memory.h"
#include "tunes/mus_player.h"
#include "tunes/tune_info.h"

namespace converter {

namespace {

/// An init routine that keeps what it was started with: STA $02, STX $03,
/// STY $04, LDA $01, STA $05, RTS.
const std::vector<uint8_t> kKeepingInit = {0x85, 0x02, 0x86, 0x03, 0x84, 0x04,
                                           0xA5, 0x01, 0x85, 0x05, 0x60};

struct Loaded {
  std::unique_ptr<c64::C64Memory> memory = std::make_unique<c64::C64Memory>();
  tunes::TuneInfo tune;

  Loaded(uint16_t init_address, uint16_t songs, uint8_t start_song) {
    memory->fill(0);
    std::copy(kKeepingInit.begin(), kKeepingInit.end(), memory->begin() + init_address);
    (*memory)[0x1100] = 0x60;  // play: RTS
    tune.load_address = 0x1000;
    tune.init_address = init_address;
    tune.play_address = 0x1100;
    tune.song_count = songs;
    tune.start_song = start_song;
  }
};

SongStartPlan pal_plan() {
  SongStartPlan plan;
  plan.output_rate = 22050;
  plan.frames_per_buffer = 22050;
  return plan;
}

// The song of a choice: 0 the tune's start song; n song n when the tune
// has it (n - 1 modulo 256), else the start song with the choice marked as
// beyond the songs. Init gets the index in A, X and Y.
TEST(InterpreterSong, TheSongAChoicePlays) {
  struct Case {
    uint16_t songs;
    uint8_t start_song;
    uint16_t choice;
    uint8_t index;
    bool beyond;
  };
  const Case cases[] = {
      {5, 2, 0, 2, false}, {5, 2, 4, 3, false},       {5, 2, 5, 4, false},
      {5, 2, 6, 2, true},  {256, 0, 256, 255, false}, {256, 9, 257, 0, false},
      {1, 0, 2, 0, true},  {3, 7, 0, 7, false},  // a header's start song beyond the count
  };
  platform::MemoryService service;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.songs << " songs, start " << int{c.start_song} << ", choice " << c.choice);
    const Loaded loaded(0x1000, c.songs, c.start_song);
    InterpreterSong song(service);
    ASSERT_TRUE(song.memory);
    const SongStart started = start_song(song, *loaded.memory, loaded.tune, c.choice, pal_plan());
    ASSERT_TRUE(started.init_returned);
    EXPECT_EQ(started.choice_beyond_songs, c.beyond);
    EXPECT_EQ(started.song_number, c.index + 1u);
    EXPECT_EQ(song.tune.start_song, c.index);
    EXPECT_EQ(song_index_played(loaded.tune, c.choice), c.index);
    for (const size_t kept : {0x02, 0x03, 0x04}) EXPECT_EQ((*song.memory)[kept], c.index);
    EXPECT_EQ(loaded.tune.start_song, c.start_song) << "the loaded tune stays";
  }
}

// Init runs with the bank of its address (below $A000 $37's low bits 7,
// below $D000 6; 0: at the load address), play with the bank of its own,
// or with 7 when it plays from the interrupt the tune set.
TEST(InterpreterSong, RoutinesRunWithTheBankOfTheirAddress) {
  struct Case {
    uint16_t init;
    uint16_t play;
    uint8_t init_port;
    uint8_t play_port;
  };
  const Case cases[] = {
      {0x1000, 0x1100, 7, 7},
      {0xC000, 0xE100, 6, 4},
      {0, 0, 7, 7},  // init at the load address $1000, play from the interrupt
  };
  platform::MemoryService service;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.init << " " << c.play);
    Loaded loaded(c.init == 0 ? 0x1000 : c.init, 1, 0);
    loaded.tune.init_address = c.init;
    loaded.tune.play_address = c.play;
    InterpreterSong song(service);
    ASSERT_TRUE(start_song(song, *loaded.memory, loaded.tune, 0, pal_plan()).init_returned);
    EXPECT_EQ((*song.memory)[0x05], c.init_port);
    EXPECT_EQ(song.play_port, c.play_port);
    EXPECT_EQ(song.play_address, c.play);
  }
}

// The machine a song starts on: the loaded memory copied (the loaded one
// untouched), the environment of the plan's video standard, the plan's
// chips with the SID window's start state in each, and the .MUS player's
// block for .MUS music.
TEST(InterpreterSong, StartsFromTheEnvironmentOfThePlan) {
  platform::MemoryService service;
  for (const bool ntsc : {false, true}) {
    SCOPED_TRACE(ntsc ? "NTSC, three chips, .MUS" : "PAL, one chip");
    Loaded loaded(0x2000, 1, 0);
    (*loaded.memory)[0xD418] = 0x55;  // RAM under the I/O area
    if (ntsc) loaded.tune.data_kind = tunes::DataKind::kMusMusic;
    SongStartPlan plan = pal_plan();
    if (ntsc) {
      plan.video_standard = c64::VideoStandard::kNtsc;
      plan.sid_map = c64::multi_chip_sid_map(0xD420, 0xDE00);
    }
    InterpreterSong song(service);
    song.machine.io.fill(0x77);  // what a song before left
    ASSERT_TRUE(start_song(song, *loaded.memory, loaded.tune, 0, plan).init_returned);
    const c64::IoImage& io = song.machine.io;
    EXPECT_EQ(io[0xDC04 - 0xD000], ntsc ? 0x95 : 0x25);
    EXPECT_EQ(io[0xDC05 - 0xD000], ntsc ? 0x42 : 0x40);
    EXPECT_EQ((*song.memory)[0x0314], 0x31);
    EXPECT_EQ((*song.memory)[0x0315], 0xEA);
    EXPECT_EQ(song.machine.sid_map.chip_count, ntsc ? 3 : 1);
    EXPECT_EQ(io[0xD418 - 0xD000], 0x0F);
    EXPECT_EQ(io[0xD41D - 0xD000], 0xFD);
    EXPECT_EQ(io[0xDE18 - 0xD000], ntsc ? 0x0F : 0x00);
    EXPECT_EQ(io[0xD020 - 0xD000], 0x00) << "a fresh machine";
    EXPECT_EQ((*song.memory)[0xD418], 0x55);
    const bool installed =
        std::equal(tunes::kMusPlayerBlock.begin() + 2, tunes::kMusPlayerBlock.end(),
                   song.memory->begin() + tunes::kMusPlayerAddress);
    EXPECT_EQ(installed, ntsc);
    EXPECT_EQ((*loaded.memory)[0x02], 0x00) << "the loaded memory stays";
  }
}

// The replay speed from the song's speed bit and the plan's clock: a PAL
// frame 50 times a second (441 frames at 22050 Hz); otherwise the clock
// over the KERNAL's 60 Hz timer value, in whole calls a second (PAL
// 985248 / $4025 = 59: 373 frames; NTSC 1022727 / $4295 = 60: 367).
TEST(InterpreterSong, ReplaySpeedFromTheSpeedBitAndTheClock) {
  struct Case {
    bool ntsc;
    bool timer;
    uint32_t whole;
  };
  const Case cases[] = {{false, false, 441}, {false, true, 373}, {true, false, 367}};
  platform::MemoryService service;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.ntsc << c.timer);
    Loaded loaded(0x1000, 1, 0);
    loaded.tune.speed_flags.length = 4;
    loaded.tune.speed_flags.bytes[3] = c.timer ? 1 : 0;
    SongStartPlan plan = pal_plan();
    plan.video_standard = c.ntsc ? c64::VideoStandard::kNtsc : c64::VideoStandard::kPal;
    InterpreterSong song(service);
    ASSERT_TRUE(start_song(song, *loaded.memory, loaded.tune, 0, plan).init_returned);
    EXPECT_EQ(song.schedule.cia_timing, c.timer);
    EXPECT_EQ(song.schedule.samples_per_call, c.whole);
  }
}

// An init routine that never returns stops at its bound, where it was.
TEST(InterpreterSong, AnEndlessInitStopsAtItsBound) {
  Loaded loaded(0x1000, 1, 0);
  const std::vector<uint8_t> endless = {0x4C, 0x00, 0x10};  // JMP $1000
  std::copy(endless.begin(), endless.end(), loaded.memory->begin() + 0x1000);
  SongStartPlan plan = pal_plan();
  plan.bounds.run_instructions = 1000;
  platform::MemoryService service;
  InterpreterSong song(service);
  const SongStart started = start_song(song, *loaded.memory, loaded.tune, 0, plan);
  EXPECT_FALSE(started.init_returned);
  EXPECT_EQ(started.init_stopped_at, 0x1000);
  EXPECT_EQ(started.song_number, 1u);
}

}  // namespace

}  // namespace converter

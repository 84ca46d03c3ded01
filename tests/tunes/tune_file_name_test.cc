// Tests of the file names derived from a typed name, and of the speed-bit
// rule the render step uses.
#include "tunes/tune_file_name.h"

#include <gtest/gtest.h>

#include "tunes/tune_info.h"

namespace tunes {

namespace {

TEST(TuneFileName, FindsNamePartAndExtensionUnderPosixRules) {
  struct Case {
    const char* typed;
    size_t name_part;
    size_t extension_position;
    const char* dat_name;
  };
  const Case cases[] = {
      {"COMIC", 0, 5, "COMIC.DAT"},
      {"COMIC.SID", 0, 5, "COMIC.DAT"},
      {"comic.dat", 0, 5, "comic.DAT"},
      {"music.dir/COMIC", 10, 15, "music.dir/COMIC.DAT"},  // a dot in a directory is not taken
      {"/music/tunes/Comic.sid", 13, 18, "/music/tunes/Comic.DAT"},
      {"a.b.c.d", 0, 5, "a.b.c.DAT"},  // the last dot
      {"Last.Ninja.2.v1.sid", 0, 15, "Last.Ninja.2.v1.DAT"},
      {".hidden", 0, 7, ".hidden.DAT"},  // a leading dot is not an extension
      {"dir/.hidden", 4, 11, "dir/.hidden.DAT"},
      {"..x", 0, 1, "..DAT"},
      {"dir.x/", 6, 6, "dir.x/.DAT"},
      {"a\\b.c\\d", 0, 3, "a\\b.DAT"},  // a backslash is an ordinary character
      {"AVeryLongNameWithoutAnyDotAtAll", 0, 31, "AVeryLongNameWithoutAnyDotAtAll.DAT"},
      {"", 0, 0, ".DAT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(find_name_part(c.typed), c.name_part);
    EXPECT_EQ(find_extension_position(c.typed, c.name_part), c.extension_position);
    TuneFileName name = make_tune_file_name(c.typed);
    EXPECT_EQ(name.current, c.typed);
    EXPECT_FALSE(name.derived);
    set_extension(name, ".DAT");
    EXPECT_EQ(name.current, c.dat_name);
    EXPECT_TRUE(name.derived);
    EXPECT_EQ(name.typed, c.typed);  // the typed name is kept
    use_typed_name(name);
    EXPECT_EQ(name.current, c.typed);
    EXPECT_FALSE(name.derived);
  }
}

TEST(TuneFileName, MusExtensionIsCaseSensitive) {
  struct Case {
    const char* typed;
    bool mus;
  };
  const Case cases[] = {
      {"COMIC.MUS", true},  {"dir/COMIC.MUS", true}, {"comic.mus", false},
      {"COMIC.Mus", false}, {"COMIC.MU", false},     {"COMIC", false},
      {".MUS", false},      {"x.MUS.dat", false},    {"dir.MUS/x", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(has_mus_extension(make_tune_file_name(c.typed)), c.mus);
  }
}

TEST(SongSpeedBit, FollowsTheBigEndianFieldAndRepeatsTheLastSong) {
  TuneInfo info;
  info.speed_flags.length = 4;
  // Songs 1, 9 and 32 (indexes 0, 8, 31) on the CIA timer: 0x80000101.
  info.speed_flags.bytes = {0x80, 0x00, 0x01, 0x01};
  struct Case {
    uint8_t song_index;
    bool bit;
  };
  const Case cases[] = {{0, true},   {1, false}, {7, false}, {8, true},   {9, false},
                        {30, false}, {31, true}, {32, true}, {100, true}, {255, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.song_index));
    EXPECT_EQ(song_speed_bit(info, c.song_index), c.bit);
  }
  info.speed_flags.bytes = {0x7F, 0xFF, 0xFF, 0xFE};
  EXPECT_FALSE(song_speed_bit(info, 0));
  EXPECT_TRUE(song_speed_bit(info, 30));
  EXPECT_FALSE(song_speed_bit(info, 31));
  EXPECT_FALSE(song_speed_bit(info, 200));  // takes song 32's clear bit
}

TEST(SongSpeedBit, OneByteFieldAndEmptyField) {
  TuneInfo info;
  info.speed_flags.length = 1;
  info.speed_flags.bytes[0] = 0x81;  // index 0 and index 7
  info.speed_flags.bytes[1] = 0x00;
  EXPECT_TRUE(song_speed_bit(info, 0));
  EXPECT_FALSE(song_speed_bit(info, 1));
  EXPECT_TRUE(song_speed_bit(info, 7));
  EXPECT_TRUE(song_speed_bit(info, 8));  // beyond the field: index 7's bit
  info.speed_flags.length = 0;
  info.speed_flags.bytes[0] = 0xFF;
  EXPECT_FALSE(song_speed_bit(info, 0));
}

}  // namespace

}  // namespace tunes

// The tagged WAV file: the information chunk byte for byte, the songs'
// titles and track numbers, the year taken for ICRD, texts cut at a
// character, the sizes with and without the pad
// byte after odd data, the header, and whole files read back by ffprobe.
#include "converter/wav_tags.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

using converter::OddDataPad;
using converter::SongTags;
using converter::WavLayout;

using Bytes = std::vector<uint8_t>;

// Takes the characters alone, without a closing zero. The expected chunks therefore spell out
// their zero and pad bytes.
Bytes text(std::string_view characters) {
  return Bytes(characters.begin(), characters.end());
}

// Low byte first whatever the machine's own order is: 140 gives 8C 00 00 00.
Bytes le32(uint32_t value) {
  return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
          static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

/// The ISFT subchunk of the tagged file: id, 55, the 53 characters, two
/// zero bytes and the pad byte: 64 bytes.
const Bytes kIsft =
    concat({text("ISFT"), le32(55), text("KORVEN 1.03 Synthetic waveform generator, free to use"),
            Bytes{0, 0, 0}});

TEST(WavTags, InformationChunkByteForByte) {
  struct Case {
    const char* what;
    // The cases with three texts in braces leave the song number at its default and expect no
    // ITRK. The case built by song_tags gets one.
    SongTags tags;
    Bytes expected;
  };
  const Case cases[] = {
      {"all three texts",
       {"Commando", "Rob Hubbard", "1985 Elite"},
       // 12 + ISFT 64 + INAM 8+9+1 + IART 8+12 + ICRD 8+5+1 + ICOP 8+11+1
       // = 148 bytes, chunk size 140.
       concat({text("LIST"), le32(140), text("INFO"),        kIsft,
               text("INAM"), le32(9),   text("Commando"),    Bytes{0, 0},
               text("IART"), le32(12),  text("Rob Hubbard"), Bytes{0},
               text("ICRD"), le32(5),   text("1985"),        Bytes{0, 0},
               text("ICOP"), le32(11),  text("1985 Elite"),  Bytes{0, 0}})},
      {"no texts: the identification alone",
       {"", "", ""},
       concat({text("LIST"), le32(68), text("INFO"), kIsft})},
      {"a release text without a year, UTF-8 author",
       {"", "Chris H\xC3\xBClsbeck", "19??"},
       // IART: 15 bytes and the zero byte, even; ICOP "19??" 5 bytes, padded.
       concat({text("LIST"), le32(68 + 24 + 14), text("INFO"), kIsft, text("IART"), le32(16),
               text("Chris H\xC3\xBClsbeck"), Bytes{0}, text("ICOP"), le32(5), text("19??"),
               Bytes{0, 0}})},
      {"song 3 of 11: the numbered title and the track",
       converter::song_tags("Commando", "Rob Hubbard", "1985 Elite", 3, 11),
       // 12 + ISFT 64 + INAM 8+16 + IART 8+12 + ICRD 8+5+1 + ICOP 8+11+1
       // + ITRK 8+5+1 = 168 bytes, chunk size 160.
       concat({text("LIST"),
               le32(160),
               text("INFO"),
               kIsft,
               text("INAM"),
               le32(16),
               text("Commando (3/11)"),
               Bytes{0},
               text("IART"),
               le32(12),
               text("Rob Hubbard"),
               Bytes{0},
               text("ICRD"),
               le32(5),
               text("1985"),
               Bytes{0, 0},
               text("ICOP"),
               le32(11),
               text("1985 Elite"),
               Bytes{0, 0},
               text("ITRK"),
               le32(5),
               text("3/11"),
               Bytes{0, 0}})},
      {"a text ends at its first zero byte",
       {std::string("Abc\0def", 7), "", ""},
       concat({text("LIST"), le32(68 + 12), text("INFO"), kIsft, text("INAM"), le32(4), text("Abc"),
               Bytes{0}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes chunk = converter::tagged_info_chunk(c.tags);
    EXPECT_EQ(chunk, c.expected);
    // Subchunks of odd length are padded one by one, so the whole chunk is even and what follows
    // it starts at an even offset.
    EXPECT_EQ(chunk.size() % 2, 0u);
  }
}

TEST(WavTags, LongTextsAreCutAtAWholeCharacter) {
  // 300 ASCII characters keep 255, then the zero byte: 256 bytes, even.
  const Bytes ascii = converter::tagged_info_chunk({std::string(300, 'a'), "", ""});
  // 12 bytes for LIST, its size and INFO, 64 for ISFT, 8 for the INAM id and size, then the text
  // with its zero.
  EXPECT_EQ(ascii.size(), 12 + 64 + 8 + 256u);
  // INAM starts at offset 76, behind the 12 bytes and the ISFT subchunk. Its size of 256 is 255
  // characters and the zero.
  EXPECT_EQ(Bytes(ascii.begin() + 76, ascii.begin() + 84), concat({text("INAM"), le32(256)}));
  // 254 characters and a two-byte one: byte 255 is the second byte of the
  // last character, so the cut goes before it: 254 bytes, the zero, a pad.
  const Bytes utf8 = converter::tagged_info_chunk({std::string(254, 'a') + "\xC3\xBC", "", ""});
  EXPECT_EQ(utf8.size(), 12 + 64 + 8 + 256u);
  // The size is 255, for 254 characters and the zero. The pad byte is not counted, though it
  // brings the chunk to the same total length as above.
  EXPECT_EQ(Bytes(utf8.begin() + 76, utf8.begin() + 84), concat({text("INAM"), le32(255)}));
  // The text starts at 76 + 8 = 84, so this is its last character. The next byte must be the
  // closing zero and not C3, the first half of the character that was cut, and the one after it is
  // the pad.
  EXPECT_EQ(utf8[84 + 253], 'a');
  EXPECT_EQ(utf8[84 + 254], 0);
  EXPECT_EQ(utf8[84 + 255], 0);
}

// The number is added only when a tune has more than one song; with 1 or 0 songs the title stays
// as it is and the track text is empty.
TEST(WavTags, SongTitlesAndTracks) {
  struct Case {
    const char* what;
    std::string title;
    uint16_t song;
    uint16_t songs;
    std::string expected_title;
    const char* track;
  };
  const std::string long_title(300, 'a');
  // " (7/42)" takes 7 bytes, which leaves 255 - 7 = 248 for the title. With 247 letters and a
  // two-byte character, the cut at 248 would split that character, so it is dropped whole and the
  // result has 254 bytes.
  const Case cases[] = {
      {"one song: the title as it is", "Delta", 1, 1, "Delta", ""},
      {"a tune without songs counted", "Delta", 1, 0, "Delta", ""},
      {"song 1 of 2", "Delta", 1, 2, "Delta (1/2)", "1/2"},
      {"song 255 of 255", "Jammin", 255, 255, "Jammin (255/255)", "255/255"},
      {"no title: the number alone", "", 4, 12, "(4/12)", "4/12"},
      // 255 bytes in all: the title keeps 255 - 1 - 6 of its bytes.
      {"a long title makes room for the number", long_title, 7, 42,
       std::string(248, 'a') + " (7/42)", "7/42"},
      {"the room is cut at a whole character", std::string(247, 'a') + "\xC3\xBC", 7, 42,
       std::string(247, 'a') + " (7/42)", "7/42"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const SongTags tags = converter::song_tags(c.title, "Author", "1990", c.song, c.songs);
    EXPECT_EQ(tags.title, c.expected_title);
    // The limit holds for the title with its number, so tagged_info_chunk has no reason to cut the
    // number off again.
    EXPECT_LE(tags.title.size(), converter::kLongestTagText);
    EXPECT_EQ(converter::track_text(tags), c.track);
    // Author and release text pass through unchanged; only the title depends on the song.
    EXPECT_EQ(tags.author, "Author");
    EXPECT_EQ(tags.released, "1990");
  }
}

TEST(WavTags, ReleaseYear) {
  struct Case {
    const char* released;
    const char* year;
  };
  // A year is four digits at the very start with no fifth digit behind them: "1987-88" gives 1987,
  // while "12345 Demo" gives nothing. A blank or a bracket in front is enough to find no year.
  const Case cases[] = {
      {"1987 Thalamus", "1987"},
      {"1987-88 Firebird", "1987"},
      {"1987", "1987"},
      {"2003", "2003"},
      {"19??", ""},
      {"<?>", ""},
      {"12345 Demo", ""},
      {"198", ""},
      {"", ""},
      {"(C) 1987", ""},
      {" 1987", ""},
      {"1987/Ocean", "1987"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.released);
    EXPECT_EQ(converter::release_year(c.released), c.year);
  }
}

TEST(WavTags, LayoutCountsThePadByteInTheRiffSizeOnly) {
  struct Case {
    const char* what;
    // Wider than the 32-bit size fields of the file, so that a size too large for them can be
    // passed and seen to be refused.
    uint64_t data_size;
    uint64_t chunk_size;
    OddDataPad pad;
    std::optional<WavLayout> expected;  // data, pad, RIFF, file
  };
  // The file size is 44 + data + pad + chunk, and the RIFF size is 8 less: 44 + 4001 + 1 + 148 =
  // 4194, and 4186. The data size stays 4001. At the limit, 4294967175 + 44 + 76 would give just
  // 2^32 - 1, but the pad byte for odd data takes it one past, so there is no layout.
  const Case cases[] = {
      {"tagged, odd data", 4001, 148, OddDataPad::kWritten, WavLayout{4001, 1, 4186, 4194}},
      {"tagged, even data", 4000, 148, OddDataPad::kWritten, WavLayout{4000, 0, 4184, 4192}},
      // The designed file: 119 bytes beside the samples, no pad byte.
      {"designed, odd data", 4001, 75, OddDataPad::kOmitted, WavLayout{4001, 0, 4112, 4120}},
      {"designed, largest", 0xFFFFFFFFu - 119, 75, OddDataPad::kOmitted,
       WavLayout{0xFFFFFFFFu - 119, 0, 0xFFFFFFFFu - 8, 0xFFFFFFFFu}},
      {"designed, a byte more", 0xFFFFFFFFu - 118, 75, OddDataPad::kOmitted, std::nullopt},
      // Tagged with 76 chunk bytes: 44 + D + pad + 76 <= 2^32 - 1.
      {"tagged, largest even", 4294967174u, 76, OddDataPad::kWritten,
       WavLayout{4294967174u, 0, 4294967286u, 4294967294u}},
      {"tagged, odd below it", 4294967173u, 76, OddDataPad::kWritten,
       WavLayout{4294967173u, 1, 4294967286u, 4294967294u}},
      {"tagged, odd above it: the pad byte does not fit", 4294967175u, 76, OddDataPad::kWritten,
       std::nullopt},
      {"data beyond 32 bits", uint64_t{1} << 32, 0, OddDataPad::kOmitted, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<WavLayout> layout = converter::wav_layout(c.data_size, c.chunk_size, c.pad);
    // Stops unless both are present or both are absent, so the fields below are read only from
    // layouts that exist.
    ASSERT_EQ(layout.has_value(), c.expected.has_value());
    if (!layout) continue;
    EXPECT_EQ(layout->data_size, c.expected->data_size);
    EXPECT_EQ(layout->data_pad, c.expected->data_pad);
    EXPECT_EQ(layout->riff_size, c.expected->riff_size);
    EXPECT_EQ(layout->file_size, c.expected->file_size);
  }
}

// The layouts are written out by hand and not taken from wav_layout, so an error there cannot hide
// one here. The byte rate is rate * channels * bytes per sample, 48000 * 2 * 2 = 192000, and the
// frame size is 2 * 2 = 4.
TEST(WavTags, HeaderFields) {
  const auto header = [](const WavLayout& layout, uint16_t channels, uint32_t rate, uint16_t bits) {
    const auto h = converter::wav_header(layout, channels, rate, bits);
    return Bytes(h.begin(), h.end());
  };
  // 8-bit mono at 4001 Hz, 4001 bytes tagged: RIFF size 4186 = $105A.
  EXPECT_EQ(header(WavLayout{4001, 1, 4186, 4194}, 1, 4001, 8),
            concat({text("RIFF"), Bytes{0x5A, 0x10, 0, 0}, text("WAVEfmt "), le32(16),
                    Bytes{1, 0, 1, 0}, Bytes{0xA1, 0x0F, 0, 0}, Bytes{0xA1, 0x0F, 0, 0},
                    Bytes{1, 0, 8, 0}, text("data"), Bytes{0xA1, 0x0F, 0, 0}}));
  // 16-bit stereo at 48000 Hz: 4 bytes a frame, 192000 = $2EE00 a second.
  EXPECT_EQ(header(WavLayout{19200, 0, 19200 + 36 + 76, 19200 + 44 + 76}, 2, 48000, 16),
            concat({text("RIFF"), le32(19312), text("WAVEfmt "), le32(16), Bytes{1, 0, 2, 0},
                    Bytes{0x80, 0xBB, 0, 0}, Bytes{0x00, 0xEE, 0x02, 0}, Bytes{4, 0, 16, 0},
                    text("data"), le32(19200)}));
}

/// Runs a command, returns its standard output.
std::string output_of(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  // No pipe gives an empty string, the same as a command that prints nothing. The caller notices
  // when the text does not parse as JSON.
  if (pipe == nullptr) return out;
  char buffer[4096];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
  pclose(pipe);
  return out;
}

TEST(WavTags, WholeTaggedFilesReadBackByFfprobe) {
  const std::string ffprobe = FFPROBE_PATH;
  // NOTFOUND is what CMake's find_program leaves in a path it could not fill. The test is then
  // skipped, not failed.
  if (ffprobe.empty() || ffprobe.find("NOTFOUND") != std::string::npos) {
    GTEST_SKIP() << "ffprobe (Debian package ffmpeg) not found: tags not read back";
  }
  struct Case {
    const char* what;
    uint16_t channels;
    // Counted in bytes, not frames: 4000 bytes of 8-bit stereo are 2000 frames.
    uint32_t data_size;
    SongTags tags;
    const char* date;  // ICRD, "" when absent
  };
  const Case cases[] = {
      {"mono, odd data: the pad byte before the chunk",
       1,
       4001,
       {"Shades", "Chris H\xC3\xBClsbeck", "1988 Rainbow Arts"},
       "1988"},
      {"stereo, even data, no year", 2, 4000, {"R-Type", "<?>", "19?? Electric Dreams"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes chunk = converter::tagged_info_chunk(c.tags);
    // The layout needs the real length of the chunk, so the chunk is built first and the header
    // last.
    const std::optional<WavLayout> layout =
        converter::wav_layout(c.data_size, chunk.size(), OddDataPad::kWritten);
    ASSERT_TRUE(layout);
    // The tagged layout: RIFF and fmt, the chunk, then the data chunk.
    const auto header = converter::wav_header(*layout, c.channels, 4000, 8);
    // The first 36 of the 44 header bytes are the RIFF and fmt parts, the last 8 the id and size
    // of the data chunk. The tags go between them, ahead of the samples.
    Bytes file(header.begin(), header.begin() + 36);
    file.insert(file.end(), chunk.begin(), chunk.end());
    file.insert(file.end(), header.begin() + 36, header.end());
    for (uint32_t i = 0; i < c.data_size; ++i) file.push_back(static_cast<uint8_t>(128 + i % 64));
    // Adds one zero byte for the 4001 samples and none for the 4000.
    file.insert(file.end(), layout->data_pad, 0);
    // Ties the bytes put together here to the size the layout promised before the file goes to
    // ffprobe.
    ASSERT_EQ(file.size(), layout->file_size);

    // mkstemp writes the final name over the X's, so this must be an array that can be changed and
    // not a pointer to a literal.
    char name[] = "/tmp/korven-tags-XXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    close(fd);
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before ffprobe opens it.
    std::ofstream(name, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()),
               static_cast<std::streamsize>(file.size()));
    const std::string json =
        output_of("'" + ffprobe +
                  "' -v error -show_entries stream=codec_name,channels,sample_rate,"
                  "duration_ts:format_tags -of json '" +
                  name + "'");
    // Removed before the checks, because a failed ASSERT returns from the test at once and would
    // leave the file behind.
    unlink(name);

    // With false as the last argument, bad input gives a discarded value instead of an exception.
    // The next check then fails and shows what ffprobe printed.
    nlohmann::json probe = nlohmann::json::parse(json, nullptr, false);
    ASSERT_TRUE(probe.is_object()) << json;
    ASSERT_TRUE(probe["streams"].is_array() && probe["streams"].size() == 1) << json;
    // This probe is not const, so asking for a missing key adds a null; the type checks turn that
    // into a failure with a message.
    ASSERT_TRUE(probe["format"]["tags"].is_object()) << "no tags read: " << json;
    const nlohmann::json& stream = probe["streams"][0];
    EXPECT_EQ(stream["codec_name"], "pcm_u8");
    EXPECT_EQ(stream["channels"], c.channels);
    // ffprobe prints the sample rate as a string but the number of channels as a number.
    EXPECT_EQ(stream["sample_rate"], "4000");
    // Counted in frames: 4001 for the mono file, so the pad byte was not read as a sample, and
    // 4000 / 2 = 2000 for the stereo one.
    EXPECT_EQ(stream["duration_ts"], c.data_size / c.channels);
    const nlohmann::json& tags = probe["format"]["tags"];
    EXPECT_EQ(tags.value("title", ""), c.tags.title);
    EXPECT_EQ(tags.value("artist", ""), c.tags.author);
    EXPECT_EQ(tags.value("copyright", ""), c.tags.released);
    // A missing tag reads as the empty string, which is what the case without a year expects.
    EXPECT_EQ(tags.value("date", ""), c.date);
    EXPECT_EQ(tags.value("encoder", ""), "KORVEN 1.03 Synthetic waveform generator, free to use");
  }
}

}  // namespace

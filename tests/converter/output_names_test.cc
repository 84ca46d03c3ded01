// The names of the files of several outputs: the table of --all-songs and
// --stems with no output name, a directory and OUT.wav, two and three
// digits of song numbers, and both options together.
#include "converter/output_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace converter {

namespace {

// Runs rows of command-line choices through two calls: output_naming turns a CommandLine, a
// directory flag and a song count into an optional naming, and output_file_name then builds one
// path from that naming, a song and a voice. Songs count from 1 but voices from 0, so voice 0
// appears as voice1 in a name. The last test covers the input for which no naming comes back.
struct NameCase {
  const char* name;
  std::string input;
  std::string output;  ///< "" for none
  bool directory;
  bool all_songs;
  bool stems;
  uint16_t song_count;
  std::vector<std::string> expected;  ///< song 1 (voices 1-4 with stems), then song 12 or 123
};

// The digits follow the song count, not the song asked for: 150 songs give 001 and 123, while 99
// and even 2 songs give 01 and 12. The dot in tunes.old/COMIC belongs to the directory, so it must
// not be taken for the start of an extension.
TEST(OutputNames, TheTableOfSeveralOutputs) {
  const NameCase cases[] = {
      {"songs beside the tune",
       "music/Jammin.sid",
       "",
       false,
       true,
       false,
       42,
       {"music/Jammin-01.wav", "music/Jammin-12.wav"}},
      {"songs in a directory",
       "music/Jammin.sid",
       "wav",
       true,
       true,
       false,
       42,
       {"wav/Jammin-01.wav", "wav/Jammin-12.wav"}},
      {"a directory named with its slash",
       "Jammin.sid",
       "/tmp/wav/",
       true,
       true,
       false,
       42,
       {"/tmp/wav/Jammin-01.wav", "/tmp/wav/Jammin-12.wav"}},
      {"songs as OUT.wav",
       "Jammin.sid",
       "out/jam.wav",
       false,
       true,
       false,
       42,
       {"out/jam-01.wav", "out/jam-12.wav"}},
      {"OUT keeps its own extension",
       "Jammin.sid",
       "jam.WAV",
       false,
       true,
       false,
       42,
       {"jam-01.WAV", "jam-12.WAV"}},
      {"OUT without one gets .wav",
       "Jammin.sid",
       "jam",
       false,
       true,
       false,
       42,
       {"jam-01.wav", "jam-12.wav"}},
      {"three digits beyond 99 songs",
       "many.sid",
       "",
       false,
       true,
       false,
       150,
       {"many-001.wav", "many-123.wav"}},
      {"99 songs keep two", "many.sid", "", false, true, false, 99, {"many-01.wav", "many-12.wav"}},
      {"stems beside the tune",
       "music/Delta.sid",
       "",
       false,
       false,
       true,
       1,
       {"music/Delta-voice1.wav", "music/Delta-voice2.wav", "music/Delta-voice3.wav",
        "music/Delta-voice4.wav"}},
      {"stems in a directory",
       "music/Delta.sid",
       "stems",
       true,
       false,
       true,
       1,
       {"stems/Delta-voice1.wav", "stems/Delta-voice2.wav", "stems/Delta-voice3.wav",
        "stems/Delta-voice4.wav"}},
      {"stems as OUT.wav",
       "Delta.sid",
       "d.wav",
       false,
       false,
       true,
       1,
       {"d-voice1.wav", "d-voice2.wav", "d-voice3.wav", "d-voice4.wav"}},
      {"both",
       "Delta.sid",
       "",
       false,
       true,
       true,
       12,
       {"Delta-01-voice1.wav", "Delta-01-voice2.wav", "Delta-01-voice3.wav", "Delta-01-voice4.wav",
        "Delta-12-voice1.wav"}},
      {"a name part only is the base name",
       "tunes.old/COMIC",
       "x",
       true,
       true,
       false,
       2,
       {"x/COMIC-01.wav", "x/COMIC-12.wav"}},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.name);
    CommandLine line;
    line.input_name = c.input;
    line.output_named = !c.output.empty();
    line.output_name = c.output;
    line.all_songs = c.all_songs;
    line.stems = c.stems;
    // The directory flag comes from the row because the text alone does not settle it: "wav" is a
    // directory in one row, "jam" a file in another.
    const std::optional<OutputNaming> naming = output_naming(line, c.directory, c.song_count);
    // A failure here ends the whole test, later rows included, because the calls below dereference
    // the naming.
    ASSERT_TRUE(naming);
    std::vector<std::string> names;
    names.reserve(5);
    // Without stems one pass with voice 0 is enough, as those names carry no voice.
    for (int voice = 0; voice < (c.stems ? 4 : 1); ++voice) {
      names.push_back(output_file_name(*naming, 1, voice));
    }
    names.push_back(output_file_name(*naming, c.song_count > 99 ? 123 : 12, 0));
    // The song 12 name is added for every row, but a row with stems alone expects just its four
    // voices.
    if (c.stems && !c.all_songs) names.pop_back();  // one song: no song number
    EXPECT_EQ(names, c.expected);
  }
}

// The base name in a directory comes from the input, and "-" offers none, so the result is empty.
// With a file as output the base comes from "songs.wav" instead.
TEST(OutputNames, ATuneFromStandardInputNamesNoFileInADirectory) {
  CommandLine line;
  line.input_name = "-";
  line.output_named = true;
  line.output_name = "wav";
  line.all_songs = true;
  EXPECT_FALSE(output_naming(line, true, 3));
  // An output file name is enough.
  line.output_name = "songs.wav";
  const std::optional<OutputNaming> naming = output_naming(line, false, 3);
  ASSERT_TRUE(naming);
  EXPECT_EQ(output_file_name(*naming, 2, 0), "songs-02.wav");
}

}  // namespace

}  // namespace converter

// The notes about one tune: how they name the tune and the song, the texts
// of the causes, and a table of the mistakes a collector meets (a missing
// tune, a folder, an empty file, random bytes, a lower-case .mus, a file
// that cannot be read, an unlisted tune, a hanging init, tunes the default
// renderer cannot play as written), each with the exact notes its run gives.
#include "converter/tune_notes.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "converter/conversion_driver.h"
#include "converter/run_settings.h"
#include "platform/console.h"
#include "platform/terminal.h"
#include "tests/converter/status_marker.h"
#include "tests/converter/tune_fixtures.h"
#include "tests/support/fault_injecting_files.h"
#include "tests/support/pp20_encoder.h"
#include "tests/support/temporary_folder.h"
#include "tests/support/tune_images.h"

namespace converter {

namespace {

using test_support::PsidImage;
using test_text::kMarker;

// A song number of 0 means that no song is meant and leaves the number out, so {"-", 3} gives
// "standard input song 3" and {"-", 0} only "standard input".
TEST(TuneNotes, TheSubjectIsTheNameAsTypedAndTheSongWhereOneIsMeant) {
  struct Case {
    NoteSubject subject;
    const char* text;
  };
  // Only the bare "-" stands for standard input; "./-" stays a file name, and an empty name is
  // shown as '' so that the note still has a subject. song_note_subject drops the song when its
  // flag is false, even though 3 is passed.
  const Case cases[] = {
      {{"Commando.sid", 0}, "Commando.sid"},
      {{"music/C64 tunes/Comic", 12}, "music/C64 tunes/Comic song 12"},
      {{"-", 0}, "standard input"},
      {{"-", 3}, "standard input song 3"},
      {{"./-", 0}, "./-"},
      {{"", 0}, "''"},
      {song_note_subject("x.sid", false, 3), "x.sid"},
      {song_note_subject("x.sid", true, 3), "x.sid song 3"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(note_subject_text(c.subject), c.text);
  }
  // The full line is marker, NOTE, subject, colon and cause, closed by " !" and CR LF. The other
  // tests here spell out this frame around each expected text.
  EXPECT_EQ(tune_note({"x.sid", 2}, "a cause"), kMarker + " NOTE - x.sid song 2: a cause !\r\n");
}

// load_failure_text gives the bare cause, without marker or subject. The typed name matters only
// where the cause repeats it, as in the advice to rename a .mus file.
TEST(TuneNotes, TheTextOfEachReasonATuneWasNotTaken) {
  using tunes::LoadFailure;
  struct Case {
    tunes::LoadDiagnosis diagnosis;
    const char* typed;
    const char* text;
  };
  // Sets the reason alone and leaves the other fields at their defaults; the diagnoses below then
  // add just the detail that their text quotes.
  const auto failure = [](LoadFailure why) {
    tunes::LoadDiagnosis diagnosis;
    diagnosis.failure = why;
    return diagnosis;
  };
  tunes::LoadDiagnosis looked = failure(LoadFailure::kNoSuchFile);
  looked.also_looked_for = {"d/x.DAT", "d/x.INF"};
  // One name instead of two checks that the list takes a comma only between names.
  tunes::LoadDiagnosis one_looked = looked;
  one_looked.also_looked_for.resize(1);
  tunes::LoadDiagnosis refused = failure(LoadFailure::kUnreadable);
  // The words in brackets in the expected text, "Permission denied", are the system's message for
  // this error number.
  refused.error_number = EACCES;
  tunes::LoadDiagnosis no_data = failure(LoadFailure::kNoDataFile);
  no_data.data_file = "d/X.DAT";
  // An RSID file with flags bit 1 (a C64 BASIC part) and one without.
  test_support::PsidImage rsid_image;
  rsid_image.magic = "RSID";
  rsid_image.init_address = 0;
  rsid_image.play_address = 0;
  tunes::LoadDiagnosis rsid = failure(LoadFailure::kRsid);
  // The bytes are taken before the flags change below, as both diagnoses are built from the same
  // image. Setting bit 1 first would give both of them the BASIC text.
  rsid.rsid_file = rsid_image.bytes();
  rsid_image.flags = 0x02;
  tunes::LoadDiagnosis rsid_basic = failure(LoadFailure::kRsid);
  rsid_basic.rsid_file = rsid_image.bytes();
  // The last two rows pin down which dot starts the extension: the one in the folder name d.x is
  // left alone, and of Song.Mus.mus only the final part changes, giving Song.Mus.MUS.
  const Case cases[] = {
      {failure(LoadFailure::kNoSuchFile), "-", "no such file"},
      {looked, "d/x.sid", "no such file (also looked for d/x.DAT, d/x.INF)"},
      {one_looked, "d/x.sid", "no such file (also looked for d/x.DAT)"},
      {failure(LoadFailure::kFolder), "d", "is a folder"},
      {failure(LoadFailure::kNotATune), "x", "not a tune in a known form"},
      {refused, "x", "cannot be read (Permission denied)"},
      {failure(LoadFailure::kBrokenPp20), "x", "broken PowerPacker data"},
      {no_data, "d/x", "its data file d/X.DAT is missing"},
      {rsid, "x", "an RSID tune needs the complete C64: convert it with --precise"},
      {rsid_basic, "x", "this RSID tune has a C64 BASIC part, and korven has no BASIC interpreter"},
      {failure(LoadFailure::kMusCase), "d.x/Song.mus",
       "a .MUS file is taken only with its extension in upper case (.MUS): rename it to "
       "d.x/Song.MUS"},
      {failure(LoadFailure::kMusCase), "Song.Mus.mus",
       "a .MUS file is taken only with its extension in upper case (.MUS): rename it to "
       "Song.Mus.MUS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(load_failure_text(c.diagnosis, c.typed), c.text);
  }
}

/// No key wait, no cursor movement.
class QuietTerminal : public platform::Terminal {
 public:
  bool rewrites_in_place() override { return false; }
  bool can_wait_for_key() override { return false; }
  void wait_for_key() override {}
};

/// A sounding tune whose header asks for more chips or another clock.
PsidImage tune_with_header(uint16_t version, uint16_t flags, uint8_t second, uint8_t third) {
  PsidImage tune = fixtures::sounding_tune();
  tune.version = version;
  tune.flags = flags;
  // Each byte holds the two middle digits of a chip address $Dxx0: 0x42 stands for $D420 and 0x50
  // for $D500. Zero means no such chip.
  tune.second_sid_address = second;
  tune.third_sid_address = third;
  return tune;
}

// All files are written once into one folder, then each case runs the real command-line parser and
// a whole conversion. The diagnostics are compared as one text, so a missing, additional or
// reordered note fails the case.
TEST(TuneNotes, EachMistakeGivesItsNoteBeforeTheErrorEnding) {
  test_support::TemporaryFolder folder;
  const PsidImage good = fixtures::sounding_tune();
  folder.write("tune.sid", good.bytes());
  PsidImage hanging = fixtures::sounding_tune();
  // Three songs make -o3 a valid choice, so that the note can be seen to name the chosen song and
  // not the default one.
  hanging.songs = 3;
  // Overwrites the RTS that follows the 25 bytes of sound_on ($1000 + 25 = $1019). The loop is a
  // single instruction, so the address in the note is $1019 whatever the instruction limit is.
  hanging.put(0x1019, {0x4C, 0x19, 0x10});  // JMP to itself after the sound is set up
  folder.write("hang.sid", hanging.bytes());
  std::filesystem::create_directory(folder.path("dir.sid"));
  folder.write("empty.sid", std::vector<uint8_t>{});
  folder.write("random.sid", std::vector<uint8_t>{0x13, 0x9C, 0xF1, 0x07, 0x55, 0xA0, 0x3E});
  test_support::MusImage mus;
  mus.voices = {{{0x4F}, {0x4F}, {0x4F}}};
  folder.write("song.mus", mus.bytes());
  std::vector<uint8_t> broken = test_support::pp20_encode(good.bytes()).value();
  // A PP20 file ends with the unpacked length in three bytes, high byte first, and one byte with a
  // count of bits; size() - 2 is therefore the low byte of the length.
  ++broken[broken.size() - 2];  // the trailer states one byte more than the stream gives
  folder.write("broken.sid", broken);
  // On disk this is a good, readable tune. The refusal comes from the fault added for each run
  // below, so the case does not depend on file permissions or on the user who runs the test.
  folder.write("locked.sid", good.bytes());
  // Stored in upper case but typed as "pair" in its case: the file has to be found regardless of
  // case, while the note forms the name of the missing data file from the typed one, pair.DAT.
  folder.write("PAIR.SID", test_support::InfoText{}.bytes());
  // A database with its heading and no entries, so that looking up any tune in it fails.
  folder.write("empty.md5", "[Database]\n");
  // PSID v3 and v4 headers for two and three chips ($D420, $D500), an odd
  // address byte that names no chip, and the clock flags (bits 2-3).
  folder.write("three.sid", tune_with_header(4, 0, 0x42, 0x50).bytes());
  // The second address is empty and the third is set. The note has to count the chips present, 2,
  // and not the position of the last one, 3.
  folder.write("third.sid", tune_with_header(4, 0, 0x00, 0x50).bytes());
  folder.write("odd.sid", tune_with_header(3, 0, 0x43, 0).bytes());
  // Bits 2-3 hold 2 here, NTSC alone, and 3 in the next file, PAL and NTSC. Only the first calls
  // for a note, since the second is also right at PAL speed.
  folder.write("ntsc.sid", tune_with_header(2, 0b1000, 0, 0).bytes());
  folder.write("both.sid", tune_with_header(2, 0b1100, 0, 0).bytes());

  const std::string not_found = kMarker + " ERROR - file not found/invalid music file !\r\n";
  const std::string interpreter =
      kMarker + " ERROR - illegal instruction occured (6510-interpreter error) !\r\n";
  struct Case {
    const char* what;
    std::vector<std::string> arguments;  ///< "D/" stands for the folder
    int status;
    std::string diagnostics;  ///< every note and the error ending; "D/" as above
  };
  const std::string note = kMarker + " NOTE - ";
  const std::string chips = "only the first of its ";
  // Begins at the colon because the file name goes between note and this text.
  const std::string ntsc =
      ": an NTSC tune; it plays at PAL speed and pitch (-n gives NTSC speed, --precise both) !\r\n";
  // Status 1 goes with a note followed by an error ending; status 0 with a note means the tune was
  // still converted, as when -o2 falls back to the default song. Empty diagnostics demand that the
  // run says nothing at all.
  const Case cases[] = {
      {"a missing tune",
       {"D/gone.sid"},
       1,
       note + "D/gone.sid: no such file (also looked for D/gone.DAT, D/gone.INF) !\r\n" +
           not_found},
      {"a missing tune typed without an extension",
       {"D/gone"},
       1,
       note + "D/gone: no such file (also looked for D/gone.DAT, D/gone.SID, D/gone.INF) !\r\n" +
           not_found},
      {"a folder", {"D/dir.sid"}, 1, note + "D/dir.sid: is a folder !\r\n" + not_found},
      {"an empty file",
       {"D/empty.sid"},
       1,
       note + "D/empty.sid: not a tune in a known form !\r\n" + not_found},
      {"random bytes",
       {"D/random.sid"},
       1,
       note + "D/random.sid: not a tune in a known form !\r\n" + not_found},
      {"a .MUS song named in lower case",
       {"D/song.mus"},
       1,
       note +
           "D/song.mus: a .MUS file is taken only with its extension in upper case (.MUS): rename "
           "it to D/song.MUS !\r\n" +
           not_found},
      {"broken crunched data",
       {"D/broken.sid"},
       1,
       note + "D/broken.sid: broken PowerPacker data !\r\n" + not_found},
      {"a file the system will not open",
       {"D/locked.sid"},
       1,
       note + "D/locked.sid: cannot be read (Permission denied) !\r\n" + not_found},
      {"a text info file without its data file",
       {"D/pair"},
       1,
       note + "D/pair: its data file D/pair.DAT is missing !\r\n" + not_found},
      {"the empty name", {""}, 1, note + "'': no such file !\r\n" + not_found},
      {"a tune the database does not list",
       {"D/tune.sid", "--songlengths=D/empty.md5"},
       0,
       note + "D/tune.sid: tune not in the song-length database, playing the default time !\r\n"},
      {"a song beyond the tune's songs",
       {"D/tune.sid", "-o2"},
       0,
       note + "D/tune.sid: specified song number is to large, playing default song !\r\n"},
      {"a hanging init",
       {"D/hang.sid"},
       1,
       note +
           "D/hang.sid song 1: the init routine did not return within 10000 instructions "
           "(stopped at $1019) !\r\n" +
           interpreter},
      {"a hanging init of the song chosen",
       {"D/hang.sid", "-o3"},
       1,
       note +
           "D/hang.sid song 3: the init routine did not return within 10000 instructions "
           "(stopped at $1019) !\r\n" +
           interpreter},
      {"three chips",
       {"D/three.sid"},
       0,
       note + "D/three.sid: " + chips + "3 SID chips plays; --precise plays all !\r\n"},
      {"two chips from a third address alone",
       {"D/third.sid"},
       0,
       note + "D/third.sid: " + chips + "2 SID chips plays; --precise plays all !\r\n"},
      {"an address byte that names no chip", {"D/odd.sid"}, 0, ""},
      {"three chips, precise", {"D/three.sid", "--precise", "-f8000"}, 0, ""},
      {"an NTSC tune", {"D/ntsc.sid"}, 0, note + "D/ntsc.sid" + ntsc},
      {"an NTSC tune with -n", {"D/ntsc.sid", "-n"}, 0, ""},
      {"an NTSC tune, precise", {"D/ntsc.sid", "--precise", "-f8000"}, 0, ""},
      {"a tune for PAL and NTSC", {"D/both.sid"}, 0, ""},
  };
  // Replaces "D/" together with its slash, so the prefix has to end in a separator.
  const std::string folder_prefix = folder.path("");
  const auto in_folder = [&folder_prefix](std::string text) {
    // The search goes on behind the inserted prefix. With the prefix "/tmp/t/", "D/a D/b" is
    // replaced at 0 and the search resumes at 7. Starting again at 0 would never end if the
    // folder's own path contained "D/".
    for (size_t at = text.find("D/"); at != std::string::npos; at = text.find("D/", at)) {
      text.replace(at, 2, folder_prefix);
      at += folder_prefix.size();
    }
    return text;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // One second at 4000 Hz unless the case says otherwise (a later -f
    // counts; a database's times only count without -t).
    std::vector<std::string> arguments = {"-f4000"};
    // The choice is read from the expected text, not from the arguments. A new case that uses
    // --songlengths but expects no song-length note would get -t1 too, and the database's times
    // would not count.
    if (c.diagnostics.find("song-length") == std::string::npos) arguments.push_back("-t1");
    // The case's arguments come after the defaults so that its -f8000 overrides -f4000; the output
    // name has to follow the tune's name.
    for (const std::string& argument : c.arguments) arguments.push_back(in_folder(argument));
    arguments.push_back(folder.path("out.wav"));
    test_support::FaultInjectingFiles files;
    // The files object is new for each case, and the fault is tied to locked.sid, so other tunes
    // open normally. Failing on every call means that a repeated open cannot succeed either.
    files.add_fault({.operation = test_support::FileOperation::kOpenRead,
                     .times = test_support::kEveryCall,
                     .path = "locked.sid",
                     .error_number = EACCES});
    platform::StringOutput command_line_notes;
    CommandLine line;
    // A failed ASSERT leaves the whole test, not just this case, because the conversion needs a
    // completely parsed line.
    ASSERT_EQ(parse_command_line(arguments, command_line_notes, files, line),
              ParseResult::kConvert);
    // -n's own note is the command line's; the run's notes follow it.
    platform::StringOutput report;
    platform::StringOutput diagnostics;
    QuietTerminal terminal;
    // The 10000 is the instruction limit that the notes on a hanging init quote; changing it here
    // means changing those texts too.
    const int status =
        convert_tune(line, ConsoleStreams{report, diagnostics}, files, terminal, {10000, 1000000});
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(diagnostics.text(), in_folder(c.diagnostics));
  }
}

// One failing song must not end the run: the second is still tried, and the status is 1 at the
// end.
TEST(TuneNotes, EverySongOfARunNamesItsSongAndFile) {
  test_support::TemporaryFolder folder;
  PsidImage hanging = fixtures::sounding_tune();
  hanging.songs = 2;
  hanging.put(0x1019, {0x4C, 0x19, 0x10});
  folder.write("hang.sid", hanging.bytes());
  platform::FileSystem files;
  platform::StringOutput command_line_notes;
  CommandLine line;
  // No output name is given, so the run forms one per song from the tune's name and puts it beside
  // the tune: hang-01.wav and hang-02.wav.
  ASSERT_EQ(parse_command_line({folder.path("hang.sid"), "--all-songs", "-t1", "-f4000"},
                               command_line_notes, files, line),
            ParseResult::kConvert);
  platform::StringOutput report;
  platform::StringOutput diagnostics;
  QuietTerminal terminal;
  EXPECT_EQ(
      convert_tune(line, ConsoleStreams{report, diagnostics}, files, terminal, {10000, 1000000}),
      1);
  std::string expected;
  // Each failed song gives three lines in this order: the file not written, the cause, and the
  // error ending. The songs are strings so that they can be joined to the text, "hang-0" + "1" +
  // ".wav" making hang-01.wav.
  for (const char* song : {"1", "2"}) {
    expected += kMarker + " NOTE - " + folder.path("hang.sid") + ": song " + song +
                " not written (" + folder.path("hang-0") + song + ".wav) !\r\n";
    expected += kMarker + " NOTE - " + folder.path("hang.sid") + " song " + song +
                ": the init routine did not return within 10000 instructions (stopped at "
                "$1019) !\r\n";
    expected += kMarker + " ERROR - illegal instruction occured (6510-interpreter error) !\r\n";
  }
  EXPECT_EQ(diagnostics.text(), expected);
  // Report lines end in a bare LF, unlike the CR LF of the diagnostics. The output file is
  // announced before its song is tried, so it appears even for songs that are then counted as
  // failed.
  EXPECT_EQ(report.text(), kMarker + " Song         : 1 of 2\n" + kMarker +
                               " Output file  : " + folder.path("hang-01.wav") + "\n" + kMarker +
                               " Song         : 2 of 2\n" + kMarker +
                               " Output file  : " + folder.path("hang-02.wav") + "\n" + kMarker +
                               " Songs        : 0 written, 2 failed\n");
}

}  // namespace

}  // namespace converter

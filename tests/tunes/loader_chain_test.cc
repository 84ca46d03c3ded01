// Tests of the loader chain on real files in a temporary directory: which
// file each typed name finds, what the memory holds afterwards, the files
// that are refused, and failures of the file services.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/fault_injecting_files.h"
#include "tests/support/pp20_encoder.h"
#include "tests/support/temporary_folder.h"
#include "tests/support/tune_images.h"
#include "tunes/mus_tune_loader.h"
#include "tunes/tune_file.h"
#include "tunes/tune_info.h"
#include "tunes/tune_loader.h"

namespace tunes {

namespace {

using test_support::FaultInjectingFiles;
using test_support::FileOperation;
using test_support::InfoText;
using test_support::kEveryCall;
using test_support::MusImage;
using test_support::playsid_icon;
using test_support::PsidImage;
using test_support::TemporaryFolder;

// Byte i is first + 7 * i, cut to eight bits: 1, 8, 15 and so on by default. Neighbouring bytes
// differ, so data placed one byte off does not compare equal. Zeros do occur, the first at index
// 73 (1 + 511 = 512).
std::vector<uint8_t> counting_bytes(size_t count, uint8_t first = 1) {
  std::vector<uint8_t> bytes(count);
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(first + i * 7);
  return bytes;
}

// Init follows the load address while play keeps the default $1003, which has no bearing on where
// data is placed. The image has no data yet; callers add it through with_data or put.
PsidImage psid_at(uint16_t load_address, const char* name = "Name") {
  PsidImage fields;
  fields.load_address = load_address;
  fields.init_address = load_address;
  fields.name = name;
  return fields;
}

// The defaults describe two songs starting at the second. Speed 00000002 sets bit 1 alone, so the
// two songs differ in their speed bit and a mix-up of song numbers shows.
std::string info_text(const char* address, const char* songs = "2,2",
                      std::vector<std::string> more_lines = {}) {
  InfoText text;
  text.address = address;
  text.songs = songs;
  text.speed = "00000002";
  text.name = "Info Tune";
  text.author = "Writer";
  text.copyright = "1991";
  text.more_lines = std::move(more_lines);
  return text.text();
}

// The result of one load_tune call together with what it wrote to its output arguments, so a test
// can look at all of it after the call.
struct Loaded {
  bool ok = false;
  TuneInfo info;
  std::vector<platform::FileInfo> files_read;
  TuneFileName name;
};

// Each test gets a fresh fixture, and with it an empty folder, a file service without faults and a
// filled memory. Tests write files into dir_, call load with a name as a user would type it, and
// then check the tune info, the memory and which files were read.
class LoaderChain : public ::testing::Test {
 protected:
  // The fill is nonzero so that bytes a loader neither writes nor clears are counted by
  // expect_memory; with zeros, a missing clear would go unseen.
  LoaderChain() { memory_.fill(0xCC); }

  // The two checks on files_ run after failed loads too, so refusals are also held to writing
  // nothing and closing what they opened. Memory is not refilled here: a test that loads several
  // times must refill it itself where leftovers of the previous load could hide a fault.
  Loaded load(const std::string& typed, const LoadOptions& options = {}) {
    Loaded result;
    result.name = make_tune_file_name(dir_.path(typed));
    result.ok = load_tune(result.name, memory_, result.info, files_, result.files_read, options);
    EXPECT_EQ(files_.changes(), 0) << "a loader wrote a file";
    EXPECT_EQ(files_.open_handles(), 0u) << "a loader left a file open";
    return result;
  }

  // The memory holds `data` at `address` and zeros everywhere else.
  void expect_memory(uint16_t address, const std::vector<uint8_t>& data) {
    // Guards the iterator arithmetic below. A failed ASSERT leaves only this helper, not the test
    // that called it.
    ASSERT_LE(address + data.size(), memory_.size());
    EXPECT_TRUE(std::equal(data.begin(), data.end(), memory_.begin() + address));
    // Nonzero bytes are counted on both sides of the data instead of comparing whole images, so a
    // failure prints a number and not 64 KB of bytes.
    const size_t nonzero_below =
        std::count_if(memory_.begin(), memory_.begin() + address, [](uint8_t b) { return b != 0; });
    const size_t nonzero_above = std::count_if(memory_.begin() + address + data.size(),
                                               memory_.end(), [](uint8_t b) { return b != 0; });
    EXPECT_EQ(nonzero_below, 0u);
    EXPECT_EQ(nonzero_above, 0u);
  }

  // Compares device and inode, not names, because a loader may reach a file through a name in
  // another case. The name given here must be the stored one; one that does not exist gives false.
  bool was_read(const Loaded& loaded, const std::string& name) {
    struct stat st {};
    if (::stat(dir_.path(name).c_str(), &st) != 0) return false;
    return std::any_of(loaded.files_read.begin(), loaded.files_read.end(),
                       [&](const platform::FileInfo& info) {
                         // The types of st_dev and st_ino differ between platforms, so both are
                         // widened before comparing.
                         return info.device == static_cast<uint64_t>(st.st_dev) &&
                                info.inode == static_cast<uint64_t>(st.st_ino);
                       });
  }

  TemporaryFolder dir_;
  /// The real file services; a loader must never write with them.
  FaultInjectingFiles files_;
  c64::C64Memory memory_;
};

TEST_F(LoaderChain, AnyExtensionOrNoneFindsThePsidDataFile) {
  const std::vector<uint8_t> data = counting_bytes(300);
  dir_.write("COMIC.DAT", psid_at(0x2000, "Comic").with_data(data).bytes());
  // The typed names differ from the stored one in extension, in case or in both, yet each must
  // lead to COMIC.DAT. "COMIC.INF" shows that the typed extension is replaced and need not exist.
  for (const char* typed : {"COMIC", "COMIC.SID", "COMIC.DAT", "COMIC.INF", "comic.sid", "Comic"}) {
    SCOPED_TRACE(typed);
    // Without the refill, a round that placed nothing would pass on the bytes of the round before.
    memory_.fill(0xCC);
    const Loaded loaded = load(typed);
    ASSERT_TRUE(loaded.ok);
    EXPECT_EQ(loaded.info.tune_name, "Comic");
    EXPECT_EQ(loaded.info.load_address, 0x2000);
    EXPECT_EQ(loaded.info.data_offset, 0x7C);
    EXPECT_EQ(loaded.info.file_length, 0x7C + 300u);
    EXPECT_EQ(loaded.info.data_length, 300u);
    expect_memory(0x2000, data);
    EXPECT_TRUE(was_read(loaded, "COMIC.DAT"));
    EXPECT_EQ(loaded.name.typed, dir_.path(typed));
  }
}

TEST_F(LoaderChain, DerivedNamesMatchIgnoringCaseFirstInByteOrder) {
  // Files are added one at a time, each meant to outrank those already there, so each later check
  // fails if the new file does not take over. 'O' (0x4F) sorts before 'o' (0x6F), which decides
  // between the first two.
  dir_.write("Comic.Dat", psid_at(0x3000, "mixed case").with_data({1}).bytes());
  EXPECT_EQ(load("COMIC").info.tune_name, "mixed case");
  EXPECT_EQ(load("comic.sid").info.tune_name, "mixed case");
  // "COMIC.dat" sorts before "Comic.Dat".
  dir_.write("COMIC.dat", psid_at(0x3000, "first in byte order").with_data({1}).bytes());
  EXPECT_EQ(load("comic").info.tune_name, "first in byte order");
  // An exact match wins over the order.
  dir_.write("comic.DAT", psid_at(0x3000, "exact").with_data({1}).bytes());
  EXPECT_EQ(load("comic").info.tune_name, "exact");
}

TEST_F(LoaderChain, EntriesThatAreNotRegularFilesAreSkipped) {
  // The directory has the exact derived name for "X", so it would be the first choice if its type
  // were not looked at.
  ASSERT_EQ(::mkdir(dir_.path("X.DAT").c_str(), 0755), 0);
  dir_.write("x.dat", psid_at(0x3000, "the file").with_data({1}).bytes());
  const Loaded loaded = load("X");
  ASSERT_TRUE(loaded.ok);
  EXPECT_EQ(loaded.info.tune_name, "the file");
}

TEST_F(LoaderChain, PsidDataFileIsTakenBeforeThePsidFileAsTyped) {
  dir_.write("X.dat", psid_at(0x1000, "dat").with_data({1}).bytes());
  dir_.write("X.sid", psid_at(0x1000, "sid").with_data({1}).bytes());
  // Both files are complete PSID tunes and the typed name matches X.sid exactly, so only the order
  // of the chain decides.
  EXPECT_EQ(load("X.sid").info.tune_name, "dat");
}

TEST_F(LoaderChain, PsidFileNamedSidWithoutDataFile) {
  const std::vector<uint8_t> data = counting_bytes(1000);
  // No file matches Commando.dat in any case, so the chain has to get as far as the name as typed.
  dir_.write("Commando.sid", psid_at(0x5000, "Commando").with_data(data).bytes());
  const Loaded loaded = load("Commando.sid");
  ASSERT_TRUE(loaded.ok);
  EXPECT_EQ(loaded.info.tune_name, "Commando");
  expect_memory(0x5000, data);
  EXPECT_TRUE(was_read(loaded, "Commando.sid"));
  // The typed name is used exactly: another case does not find it.
  EXPECT_FALSE(load("commando.SID").ok);
}

TEST_F(LoaderChain, TextInfoFileWithDataFile) {
  const std::vector<uint8_t> data = counting_bytes(500);
  dir_.write("X.sid", info_text("C000,C003,C006"));
  dir_.write("X.dat", data);
  const Loaded loaded = load("X.sid");
  ASSERT_TRUE(loaded.ok);
  EXPECT_EQ(loaded.info.load_address, 0xC000);
  EXPECT_EQ(loaded.info.init_address, 0xC003);
  EXPECT_EQ(loaded.info.play_address, 0xC006);
  EXPECT_EQ(loaded.info.song_count, 2);
  // The file counts songs from 1 and TuneInfo from 0: "2,2" gives two songs and start song 1. The
  // speed bits below use the same zero-based numbers.
  EXPECT_EQ(loaded.info.start_song, 1);
  EXPECT_FALSE(song_speed_bit(loaded.info, 0));
  EXPECT_TRUE(song_speed_bit(loaded.info, 1));
  EXPECT_EQ(loaded.info.tune_name, "Info Tune");
  // The data file is bare C64 data without a header, so its offset is 0 and file length and data
  // length agree.
  EXPECT_EQ(loaded.info.data_offset, 0);
  EXPECT_EQ(loaded.info.file_length, 500u);
  EXPECT_EQ(loaded.info.data_length, 500u);
  EXPECT_EQ(loaded.info.data_kind, DataKind::kProgram);
  expect_memory(0xC000, data);
  EXPECT_TRUE(was_read(loaded, "X.sid"));
  EXPECT_TRUE(was_read(loaded, "X.dat"));
}

TEST_F(LoaderChain, LongNameWithSeveralDots) {
  const std::vector<uint8_t> data = counting_bytes(64);
  // Only the last extension may be replaced; cutting at the first dot would look for Last.dat.
  // SIDSONG=YES is what turns the data kind into kMusMusic, where the plain pair above gives
  // kProgram.
  dir_.write("Last.Ninja.2.v1.sid", info_text("4000,4003,4006", "1", {"SIDSONG=YES"}));
  dir_.write("Last.Ninja.2.v1.dat", data);
  const Loaded loaded = load("Last.Ninja.2.v1.sid");
  ASSERT_TRUE(loaded.ok);
  EXPECT_EQ(loaded.info.load_address, 0x4000);
  EXPECT_EQ(loaded.info.data_kind, DataKind::kMusMusic);
  expect_memory(0x4000, data);
}

TEST_F(LoaderChain, PlaySidIconWithDataFile) {
  const std::vector<uint8_t> data = counting_bytes(200);
  // Speed F has its four low bits set, so song 3 has its bit and song 4 does not. "SONGS=4,3"
  // becomes start song 2, counted from zero. The two files of the pair differ in case, which the
  // derived names must bridge.
  dir_.write("Tune.inf", playsid_icon({0xE3, 0x10, 0x00, 0x01},
                                      {"ADDRESS=2000,2003,2006", "SONGS=4,3", "SPEED=F",
                                       "NAME=Icon", "AUTHOR=A", "COPYRIGHT=C"}));
  dir_.write("TUNE.DAT", data);
  const Loaded loaded = load("Tune");
  ASSERT_TRUE(loaded.ok);
  EXPECT_EQ(loaded.info.load_address, 0x2000);
  EXPECT_EQ(loaded.info.song_count, 4);
  EXPECT_EQ(loaded.info.start_song, 2);
  EXPECT_TRUE(song_speed_bit(loaded.info, 3));
  EXPECT_FALSE(song_speed_bit(loaded.info, 4));
  EXPECT_EQ(loaded.info.tune_name, "Icon");
  expect_memory(0x2000, data);
  EXPECT_TRUE(was_read(loaded, "Tune.inf"));
}

TEST_F(LoaderChain, LoadAddressZeroComesFromTheDataAndIsNotCopied) {
  const std::vector<uint8_t> tune = counting_bytes(100);
  // The first two bytes are the load address in little-endian order, 00 10 for $1000. They are
  // skipped, so offset 2 leaves 100 of the 102 bytes as data. An init address of 0 is reported as
  // it stands, not replaced by the load address.
  std::vector<uint8_t> data = {0x00, 0x10};
  data.insert(data.end(), tune.begin(), tune.end());
  dir_.write("Z.sid", info_text("0,0,1006"));
  dir_.write("Z.dat", data);
  const Loaded loaded = load("Z");
  ASSERT_TRUE(loaded.ok);
  EXPECT_EQ(loaded.info.load_address, 0x1000);
  EXPECT_EQ(loaded.info.init_address, 0);
  EXPECT_EQ(loaded.info.data_offset, 2);
  EXPECT_EQ(loaded.info.data_length, 100u);
  expect_memory(0x1000, tune);  // $0FFE and $0FFF read 0

  // The same from a PSID header.
  PsidImage fields = psid_at(0);
  dir_.write("P.dat", fields.with_data(data).bytes());
  const Loaded psid = load("P");
  ASSERT_TRUE(psid.ok);
  EXPECT_EQ(psid.info.load_address, 0x1000);
  // The header's 0x7C bytes plus the two bytes of the embedded address.
  EXPECT_EQ(psid.info.data_offset, 0x7E);
  expect_memory(0x1000, tune);
}

TEST_F(LoaderChain, MusFileLoadsAtItsPlace) {
  MusImage image;
  // The address stored in the file is 0, yet the load address must come out as $0FFE, so the
  // stored word does not decide the place.
  image.load_address = 0;
  image.voices = {{{0x11, 0x22}, {0x33}, {0x44}}};
  const std::vector<uint8_t> mus = image.bytes();
  dir_.write("COMIC.MUS", mus);
  const Loaded loaded = load("COMIC.MUS");
  ASSERT_TRUE(loaded.ok);
  EXPECT_EQ(loaded.info.load_address, 0x0FFE);
  EXPECT_EQ(loaded.info.init_address, 0xC7B0);
  EXPECT_EQ(loaded.info.play_address, 0);
  EXPECT_EQ(loaded.info.song_count, 1);
  EXPECT_EQ(loaded.info.start_song, 0);
  EXPECT_EQ(loaded.info.speed_flags.length, 1);
  EXPECT_EQ(loaded.info.speed_flags.bytes[0], 0xFF);
  EXPECT_TRUE(song_speed_bit(loaded.info, 0));
  EXPECT_EQ(loaded.info.data_kind, DataKind::kMusMusic);
  EXPECT_EQ(loaded.info.data_offset, 0);
  EXPECT_EQ(loaded.info.file_length, mus.size());
  expect_memory(0x0FFE, mus);
  // The whole file is placed, its address word included. That word takes $0FFE and $0FFF, so the
  // first voice's length starts at $1000; the voice has two bytes.
  EXPECT_EQ(memory_[0x1000], 0x02);  // the V1 length word

  // Any contents load, even an empty file.
  dir_.write("EMPTY.MUS", std::vector<uint8_t>{});
  EXPECT_TRUE(load("EMPTY.MUS").ok);
}

TEST_F(LoaderChain, MusLoaderKeepsTheTextsAndClearsTheRestOfTheSpeedArea) {
  dir_.write("K.MUS", MusImage{.load_address = 0}.bytes());  // three empty voices
  // Calls the .MUS loader directly because load() starts from an empty TuneInfo, which could not
  // show that texts set beforehand survive.
  TuneFileName name = make_tune_file_name(dir_.path("K.MUS"));
  TuneInfo info;
  info.speed_flags.bytes.fill(0xEE);
  info.tune_name = "name";
  info.tune_author = "author";
  info.tune_copyright = "copyright";
  std::vector<platform::FileInfo> files_read;
  ASSERT_TRUE(load_mus_tune(name, memory_, info, files_, files_read));
  EXPECT_EQ(info.speed_flags.length, 1);
  EXPECT_EQ(info.speed_flags.bytes[0], 0xFF);
  // Starts at 1 because byte 0 holds the one flag byte in use; the others still had 0xEE before
  // the call.
  for (size_t i = 1; i < info.speed_flags.bytes.size(); ++i)
    EXPECT_EQ(info.speed_flags.bytes[i], 0);
  EXPECT_EQ(info.tune_name, "name");
  EXPECT_EQ(info.tune_author, "author");
  EXPECT_EQ(info.tune_copyright, "copyright");
}

TEST_F(LoaderChain, LowerCaseMusIsNotMusic) {
  dir_.write("comic.mus",
             MusImage{.load_address = 0, .voices = {{{0x4F}, {0x4F}, {0x4F}}}}.bytes());
  // With only this file there is nothing else to fall back on, so the refusal shows that the
  // extension is compared with its case.
  EXPECT_FALSE(load("comic.mus").ok);
  // The chain goes on to the data file.
  dir_.write("comic.dat", psid_at(0x1000, "psid").with_data({1, 2}).bytes());
  const Loaded loaded = load("comic.mus");
  ASSERT_TRUE(loaded.ok);
  EXPECT_EQ(loaded.info.tune_name, "psid");
  EXPECT_EQ(loaded.info.data_kind, DataKind::kProgram);
}

TEST_F(LoaderChain, OverlappingMovesBothWays) {
  // Data below its load address, overlapping: moved from the last byte down.
  const std::vector<uint8_t> pattern = counting_bytes(0x300, 3);
  // Drives place_tune_data and clear_outside_tune without files. The data is 0x400 - 0x100 = 0x300
  // bytes long and moves from $0100-$03FF to $0200-$04FF, so source and target share $0200-$03FF.
  // Placing comes first, as it sets the data length.
  TuneInfo info;
  std::copy(pattern.begin(), pattern.end(), memory_.begin() + 0x100);
  info.data_offset = 0x100;
  info.file_length = 0x400;
  info.load_address = 0x200;
  ASSERT_TRUE(place_tune_data(memory_, info));
  clear_outside_tune(memory_, info);
  EXPECT_EQ(info.data_length, 0x300u);
  expect_memory(0x200, pattern);
  // Data above its load address: moved from the first byte up.
  memory_.fill(0xCC);
  std::copy(pattern.begin(), pattern.end(), memory_.begin() + 0x200);
  // The mirrored case: $0200-$04FF moves down to $0100-$03FF.
  info.data_offset = 0x200;
  info.file_length = 0x500;
  info.load_address = 0x100;
  ASSERT_TRUE(place_tune_data(memory_, info));
  clear_outside_tune(memory_, info);
  expect_memory(0x100, pattern);
  // Nothing to move.
  memory_.fill(0xCC);
  // Offset equal to file length is valid and means no data. The load address is still $0100, and
  // the clearing must then leave the whole memory zero.
  info.data_offset = 0x500;
  info.file_length = 0x500;
  ASSERT_TRUE(place_tune_data(memory_, info));
  clear_outside_tune(memory_, info);
  EXPECT_EQ(info.data_length, 0u);
  expect_memory(0x100, {});
}

// An RSID file is taken wherever a PSID file is (the ".DAT" name, the
// name as typed; plain or crunched) when the options ask for RSID files,
// as a tune of the RSID form; without them it is refused. A PSID file
// stays a PSID tune either way.
TEST_F(LoaderChain, RsidFilesAreTakenOnlyWhenAsked) {
  PsidImage rsid = psid_at(0);
  rsid.magic = "RSID";
  rsid.version = 3;
  rsid.init_address = 0x0900;
  rsid.play_address = 0;
  rsid.name = "Real";
  // The address has to be embedded before put, which works out positions from it. The gap from
  // $0801 to $08FF is filled with 255 zeros, and the four code bytes end at $0903.
  rsid.embed_load_address(0x0801).put(0x0900, {0x78, 0x4C, 0x01, 0x09});
  const std::vector<uint8_t> plain = rsid.bytes();
  const std::optional<std::vector<uint8_t>> crunched = test_support::pp20_encode(plain);
  ASSERT_TRUE(crunched.has_value());
  // What the data holds after its own load address: $0801 up to $0903.
  std::vector<uint8_t> placed(0x0904 - 0x0801, 0);
  // The vector has 0x103 = 259 bytes: the 255 zeros of the gap and the last four bytes of the
  // file. The embedded address is not part of it.
  std::copy(plain.end() - 4, plain.end(), placed.end() - 4);
  struct Case {
    const char* file;
    const char* typed;
    bool crunched;
  };
  // Both ways to find the file, the derived .DAT name and the name as typed, each plain and
  // crunched.
  const Case cases[] = {
      {"REAL.DAT", "REAL", false},
      {"real.sid", "real.sid", false},
      {"real.sid", "real.sid", true},
      {"REAL.DAT", "REAL.SID", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + (c.crunched ? ", crunched" : ""));
    dir_.write(c.file, c.crunched ? *crunched : plain);
    // The same file is first loaded without the option, so the success below can only come from
    // LoadOptions::rsid.
    EXPECT_FALSE(load(c.typed).ok) << "taken without the option";
    memory_.fill(0xCC);
    const Loaded loaded = load(c.typed, LoadOptions{.rsid = true});
    ASSERT_TRUE(loaded.ok);
    EXPECT_EQ(loaded.info.form, TuneForm::kRsid);
    EXPECT_EQ(loaded.info.crunched, c.crunched);
    EXPECT_EQ(loaded.info.tune_name, "Real");
    EXPECT_EQ(loaded.info.load_address, 0x0801);
    EXPECT_EQ(loaded.info.init_address, 0x0900);
    EXPECT_EQ(loaded.info.play_address, 0);
    // For the crunched cases too, this must be the unpacked file, not the PP20 bytes on disk.
    EXPECT_TRUE(loaded.info.psid_file == plain) << "the file as stored, for its digest";
    EXPECT_TRUE(was_read(loaded, c.file));
    expect_memory(0x0801, placed);
    // A REAL.DAT left behind would be found for "real.sid" in the next case, as derived names
    // ignore case and come before the typed one.
    std::filesystem::remove(dir_.path(c.file));
  }
  dir_.write("T.dat", psid_at(0x1000).with_data({1, 2, 3}).bytes());
  const Loaded psid = load("T", LoadOptions{.rsid = true});
  ASSERT_TRUE(psid.ok);
  EXPECT_EQ(psid.info.form, TuneForm::kPsid);
}

TEST_F(LoaderChain, RefusedTunes) {
  struct Case {
    const char* what;
    std::string file;
    std::vector<uint8_t> bytes;
  };
  PsidImage rsid = psid_at(0x1000);
  rsid.magic = "RSID";
  PsidImage beyond = psid_at(0x1000);
  beyond.data_offset = 0x2000;
  // bytes() pads the header up to its data offset of 0x2000; cutting the file to half of that puts
  // the offset past its end.
  std::vector<uint8_t> beyond_file = beyond.bytes();
  beyond_file.resize(0x1000);
  std::vector<uint8_t> short_header = psid_at(0x1000).bytes();
  // One byte less than the 0x7C bytes of a version 2 header.
  short_header.resize(0x7B);
  // From $0FFE to $FFFF there is room for 61,442 bytes; this is one more.
  std::vector<uint8_t> big_mus(65536 - 0x0FFE + 1, 0x11);
  // Where a size limit is tested, the data is often just over it: 0x1001 bytes at $F000 would end
  // at $10000. The last case has neither a PSID header nor a description beside it.
  const Case cases[] = {
      {"RSID", "T.dat", rsid.with_data({1, 2, 3}).bytes()},
      {"PSID file over 64 KB", "T.dat",
       psid_at(0x1000).with_data(std::vector<uint8_t>(65536, 1)).bytes()},
      {"data offset beyond the file", "T.dat", beyond_file},
      {"data past $FFFF", "T.dat",
       psid_at(0xF000).with_data(std::vector<uint8_t>(0x1001, 1)).bytes()},
      {"header cut short", "T.dat", short_header},
      {"load address 0 with one data byte", "T.dat", psid_at(0).with_data({0x10}).bytes()},
      {".MUS file past $FFFF", "T.MUS", big_mus},
      {"a plain program file", "T.sid", {0x00, 0x10, 0xA9, 0x00, 0x60}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A folder per case, since most cases share the name T.dat and the .MUS and .sid cases must
    // not find one left over. It replaces dir_, so load_tune is called directly, with its default
    // options.
    TemporaryFolder dir;
    dir.write(c.file, c.bytes);
    TuneFileName name = make_tune_file_name(dir.path(c.file));
    TuneInfo info;
    std::vector<platform::FileInfo> files_read;
    EXPECT_FALSE(load_tune(name, memory_, info, files_, files_read));
    EXPECT_EQ(files_.changes(), 0);
  }
}

TEST_F(LoaderChain, PairRefusals) {
  // Load address 0 with only one data byte, and data past $FFFF.
  dir_.write("A.sid", info_text("0,1000,1003"));
  dir_.write("A.dat", std::vector<uint8_t>{0x10});
  EXPECT_FALSE(load("A").ok);
  // $FF00 leaves room for 0x100 bytes. With 0x101 the pair is refused, and the same description
  // with one byte less loads, so the size alone makes the difference.
  dir_.write("B.sid", info_text("FF00,1000,1003"));
  dir_.write("B.dat", std::vector<uint8_t>(0x101, 1));
  EXPECT_FALSE(load("B").ok);
  dir_.write("B.dat", std::vector<uint8_t>(0x100, 1));
  EXPECT_TRUE(load("B").ok);
  // A description without its data file.
  dir_.write("C.sid", info_text("1000,1000,1003"));
  EXPECT_FALSE(load("C").ok);
}

TEST_F(LoaderChain, FileSizeLimitIs64K) {
  // 65,536 bytes load (a load-address-0 data file reaching $FFFF); one more
  // byte is refused.
  std::vector<uint8_t> data(65536, 0x5A);
  // The embedded address is $0002, the lowest at which the remaining 65,534 bytes fit, ending
  // exactly at $FFFF.
  data[0] = 0x02;
  data[1] = 0x00;
  dir_.write("F.sid", info_text("0,1000,1003"));
  dir_.write("F.dat", data);
  const Loaded loaded = load("F");
  ASSERT_TRUE(loaded.ok);
  EXPECT_EQ(loaded.info.file_length, 65536u);
  EXPECT_EQ(loaded.info.load_address, 2);
  EXPECT_EQ(loaded.info.data_length, 65534u);
  // The file starts with 2, so a zero here shows that the address bytes did not stay in memory.
  EXPECT_EQ(memory_[0], 0);
  EXPECT_EQ(memory_[1], 0);
  EXPECT_EQ(memory_[2], 0x5A);
  EXPECT_EQ(memory_[0xFFFF], 0x5A);
  data.push_back(0x5A);
  dir_.write("F.dat", data);
  EXPECT_FALSE(load("F").ok);
}

TEST_F(LoaderChain, ReadAndCloseFailuresMakeTheLoaderFail) {
  dir_.write("T.dat", psid_at(0x1000, "dat").with_data({1}).bytes());
  dir_.write("T.sid", psid_at(0x2000, "sid").with_data({2}).bytes());
  // Without faults the data file wins. The two tunes differ in name and address, so the checks
  // below can tell which one was taken.
  ASSERT_EQ(load("T.sid").info.tune_name, "dat");
  // The fault strikes on each matching call, so a retry would not get past it, and it is tied to
  // one file name so that the other file stays readable.
  const auto failing = [](FileOperation operation, const char* name) {
    return test_support::Fault{.operation = operation, .times = kEveryCall, .path = name};
  };
  files_.add_fault(failing(FileOperation::kRead, "T.dat"));
  Loaded loaded = load("T.sid");
  ASSERT_TRUE(loaded.ok);  // the chain goes on to the file as typed
  EXPECT_EQ(loaded.info.tune_name, "sid");
  // Nothing of the failed attempt on T.dat may remain: the memory holds only the one byte of
  // T.sid.
  expect_memory(0x2000, {2});
  files_.clear_faults();
  // A failing close counts like a failing read, even though the contents have already been read by
  // then.
  files_.add_fault(failing(FileOperation::kClose, "T.dat"));
  loaded = load("T.sid");
  ASSERT_TRUE(loaded.ok);
  EXPECT_EQ(loaded.info.tune_name, "sid");
  files_.clear_faults();
  // This fault has no effect yet, because T.dat loads and the chain stops there. It stays in place
  // for the next step, where T.dat fails as well and no candidate is left.
  files_.add_fault(failing(FileOperation::kClose, "T.sid"));
  EXPECT_EQ(load("T.sid").info.tune_name, "dat");
  files_.add_fault(failing(FileOperation::kRead, "T.dat"));
  EXPECT_FALSE(load("T.sid").ok);
}

TEST_F(LoaderChain, MissingFilesAndDirectories) {
  EXPECT_FALSE(load("nothing").ok);
  EXPECT_FALSE(load("no/such/dir/x.sid").ok);
  // The name fits the .MUS loader, but the entry is a directory, so the load must fail and leave
  // no handle open.
  ASSERT_EQ(::mkdir(dir_.path("D.MUS").c_str(), 0755), 0);
  EXPECT_FALSE(load("D.MUS").ok);
}

}  // namespace

}  // namespace tunes

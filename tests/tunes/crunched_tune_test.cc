// Tests of crunched data files: every data file the loaders read (PSID,
// .DAT, .MUS) may be PP20-crunched and then loads exactly like its plain
// form; malformed or oversized crunched data makes the loader fail.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/pp20_encoder.h"
#include "tests/support/temporary_folder.h"
#include "tests/support/tune_images.h"
#include "tunes/tune_info.h"
#include "tunes/tune_loader.h"

namespace tunes {

namespace {

using test_support::pp20_encode;
using test_support::pp20_sample_data;
using test_support::Pp20SampleKind;

using test_support::InfoText;
using test_support::PsidImage;
using test_support::TemporaryFolder;

// Checks that load_tune treats a PP20-crunched data file like its plain form and refuses one that
// is damaged or too long. The helper here crunches a plain file and confirms the "PP20" mark, so a
// test cannot pass on an uncrunched file by mistake. Tests write files into a temporary folder,
// load_in() loads a typed name from it into a freshly filled memory, and expect_same_load()
// compares two such results. The failure tests look mainly at the returned flag.
std::vector<uint8_t> crunched(const std::vector<uint8_t>& plain) {
  std::optional<std::vector<uint8_t>> file = pp20_encode(plain);
  EXPECT_TRUE(file.has_value());
  EXPECT_EQ(std::string(file->begin(), file->begin() + 4), "PP20");
  return *file;
}

struct Result {
  bool ok = false;
  TuneInfo info;
  c64::C64Memory memory;
};

Result load_in(const TemporaryFolder& dir, const std::string& typed) {
  Result result;
  // Both loads of a pair start from the same fill, so the comparison of the whole memory also
  // shows bytes written outside the tune, such as remains of the crunched form.
  result.memory.fill(0xCC);
  TuneFileName name = make_tune_file_name(dir.path(typed));
  std::vector<platform::FileInfo> files_read;
  platform::FileSystem files;
  result.ok = load_tune(name, result.memory, result.info, files, files_read);
  return result;
}

void expect_same_load(const Result& plain, const Result& crunched_result) {
  // Fields of a failed load mean nothing, so the comparison ends here. ASSERT_TRUE leaves only
  // this function; the calling test goes on.
  ASSERT_TRUE(plain.ok);
  ASSERT_TRUE(crunched_result.ok);
  EXPECT_EQ(crunched_result.info.load_address, plain.info.load_address);
  EXPECT_EQ(crunched_result.info.init_address, plain.info.init_address);
  EXPECT_EQ(crunched_result.info.play_address, plain.info.play_address);
  EXPECT_EQ(crunched_result.info.song_count, plain.info.song_count);
  EXPECT_EQ(crunched_result.info.start_song, plain.info.start_song);
  EXPECT_EQ(crunched_result.info.speed_flags.length, plain.info.speed_flags.length);
  EXPECT_EQ(crunched_result.info.data_offset, plain.info.data_offset);
  EXPECT_EQ(crunched_result.info.data_kind, plain.info.data_kind);
  EXPECT_EQ(crunched_result.info.file_length, plain.info.file_length);
  EXPECT_EQ(crunched_result.info.data_length, plain.info.data_length);
  EXPECT_EQ(crunched_result.info.tune_name, plain.info.tune_name);
  EXPECT_TRUE(crunched_result.memory == plain.memory);
}

TEST(CrunchedTunes, LoadExactlyLikeTheirPlainForms) {
  const std::vector<uint8_t> data = pp20_sample_data(Pp20SampleKind::kMixed, 6000, 7);
  PsidImage fields;
  // Takes the load address from the data: the 00 30 in front of `program` means $3000, so the 6000
  // bytes fill $3000 to $476F.
  fields.load_address = 0;
  fields.name = "crunched";
  fields.speed = 0x5;
  std::vector<uint8_t> program = {0x00, 0x30};
  program.insert(program.end(), data.begin(), data.end());
  const std::vector<uint8_t> psid = fields.with_data(program).bytes();
  // Load address 0 here too, so S.DAT can hold the same `program` bytes, with its address in
  // front, as the PSID file.
  const std::string info_text = InfoText{.address = "0,3003,3006",
                                         .songs = "2",
                                         .speed = "1",
                                         .name = "n",
                                         .author = "a",
                                         .copyright = "c"}
                                    .text();
  // Load address word 0, then three voice lengths of $0010: the first 48 bytes of `data` are the
  // voices and the other 5952 are what follows them.
  std::vector<uint8_t> mus = {0x00, 0x00, 0x10, 0x00, 0x10, 0x00, 0x10, 0x00};
  mus.insert(mus.end(), data.begin(), data.end());

  struct Case {
    const char* what;
    const char* file;
    std::vector<uint8_t> contents;
    const char* typed;
  };
  // One row for each way to reach a data file: by a name without extension, by the full name,
  // through a separate description, and as .MUS.
  const Case cases[] = {
      {"PSID data file", "P.DAT", psid, "P"},
      {"PSID file as typed", "Q.sid", psid, "Q.sid"},
      {"data file of a text info file", "S.DAT", program, "S"},
      {".MUS file", "M.MUS", mus, "M.MUS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TemporaryFolder plain_dir, crunched_dir;
    plain_dir.write(c.file, c.contents);
    crunched_dir.write(c.file, crunched(c.contents));
    // The description stays plain in both folders, as only data files may be crunched. The row
    // typed as "S" is the one that needs it.
    for (const TemporaryFolder* dir : {&plain_dir, &crunched_dir}) dir->write("S.SID", info_text);
    const Result plain = load_in(plain_dir, c.typed);
    const Result crunched_result = load_in(crunched_dir, c.typed);
    expect_same_load(plain, crunched_result);
    // The length reported is that of the decrunched contents, not of the file on disk.
    EXPECT_EQ(crunched_result.info.file_length, c.contents.size());
  }
}

TEST(CrunchedTunes, MalformedOrOversizedDataFails) {
  const std::vector<uint8_t> data = pp20_sample_data(Pp20SampleKind::kMixed, 3000, 11);
  PsidImage fields;
  fields.name = "plain";
  const std::vector<uint8_t> psid = fields.with_data(data).bytes();

  std::vector<uint8_t> cut = crunched(fields.with_data(data).bytes());
  // The first eight bytes and the trailer stay, so the file still looks crunched and still
  // promises its full length, but its stream runs out early.
  cut.erase(cut.begin() + 8, cut.begin() + 12);  // one stream word less
  std::vector<uint8_t> too_long = crunched(std::vector<uint8_t>(65537, 0x20));
  std::vector<uint8_t> largest(65536, 0x20);
  // 65536 bytes less the two of the address leave 65534, and $0002 + 65534 - 1 = $FFFF. A higher
  // load address would run past the end.
  largest[0] = 0x02;  // load address $0002: the data then ends at $FFFF
  largest[1] = 0x00;
  std::vector<uint8_t> just_fits = crunched(largest);

  TemporaryFolder dir;
  // A malformed crunched X.dat fails; the chain goes on to X.sid as typed.
  dir.write("X.dat", cut);
  dir.write("X.sid", psid);
  Result result = load_in(dir, "X.sid");
  ASSERT_TRUE(result.ok);
  // Only X.sid carries this name, which proves that the load did not come from X.dat.
  EXPECT_EQ(result.info.tune_name, "plain");
  // Now both files are damaged, so there is no good one to go on to.
  dir.write("X.sid", cut);
  EXPECT_FALSE(load_in(dir, "X.sid").ok);

  // Decrunched data over 64 KB is refused; 64 KB exactly loads (as .MUS
  // data it runs past $FFFF, as a load-address-0 data file it fits).
  dir.write("Y.MUS", too_long);
  EXPECT_FALSE(load_in(dir, "Y.MUS").ok);
  dir.write(
      "Y.SID",
      InfoText{
          .address = "0,1000,1003", .name = "", .author = "", .copyright = "", .line_end = "\n"}
          .text());
  dir.write("Y.DAT", too_long);
  EXPECT_FALSE(load_in(dir, "Y").ok);
  dir.write("Y.DAT", just_fits);
  result = load_in(dir, "Y");
  ASSERT_TRUE(result.ok);
  EXPECT_EQ(result.info.file_length, 65536u);
  EXPECT_EQ(result.info.load_address, 0x0002);
  // The two address bytes count in file_length but not in data_length.
  EXPECT_EQ(result.info.data_length, 65534u);
  EXPECT_EQ(result.memory[0xFFFF], 0x20);
  // A new folder, so that the Y.SID and Y.DAT pair, which loads, cannot stand in for Y.MUS.
  TemporaryFolder mus_dir;
  mus_dir.write("Y.MUS", just_fits);
  EXPECT_FALSE(load_in(mus_dir, "Y.MUS").ok);
}

TEST(CrunchedTunes, DescriptionFilesAreNotDecrunched) {
  const std::string text =
      InfoText{.name = "", .author = "", .copyright = "", .line_end = "\n"}.text();
  TemporaryFolder dir;
  dir.write("T.sid", crunched(std::vector<uint8_t>(text.begin(), text.end())));
  // Plain data that loads under this description, as the second half of the test shows, so the
  // first failure can only come from the crunched T.sid.
  dir.write("T.dat", std::vector<uint8_t>(16, 0xEA));
  EXPECT_FALSE(load_in(dir, "T").ok);
  dir.write("T.sid", text);
  EXPECT_TRUE(load_in(dir, "T").ok);
}

}  // namespace

}  // namespace tunes

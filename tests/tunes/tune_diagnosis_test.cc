// Why no loader took a tune: each kind of file the chain tries (missing, a
// folder, unreadable, too long, empty, random bytes, broken crunched data,
// an RSID file, a description without its data file, a .mus name in lower
// case), alone and together, under the typed name and the derived names.
#include "tunes/tune_diagnosis.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "c64/c64_memory.h"
#include "tests/support/fault_injecting_files.h"
#include "tests/support/pp20_encoder.h"
#include "tests/support/temporary_folder.h"
#include "tests/support/tune_images.h"
#include "tunes/tune_file_name.h"
#include "tunes/tune_loader.h"

namespace tunes {

namespace {

using test_support::PsidImage;

// EXPECT rather than ASSERT, because ASSERT returns without a value and this function has to give
// one back. If the encoder fails, the test is marked failed and the caller goes on with an empty
// file.
std::vector<uint8_t> crunched(const std::vector<uint8_t>& data) {
  const auto file = test_support::pp20_encode(data);
  EXPECT_TRUE(file);
  return file ? *file : std::vector<uint8_t>{};
}

/// A crunched file whose trailer states one byte more than its stream
/// gives: the stream runs out before the output is complete.
std::vector<uint8_t> broken_crunched(const std::vector<uint8_t>& data) {
  std::vector<uint8_t> file = crunched(data);
  // The increment carries nothing into the next byte, so a length whose low byte is $FF would wrap
  // to $00 and state less than the stream gives. The inputs here avoid that: the bare header of
  // $7C bytes becomes $7D, and four bytes become five. The size check keeps the index in range
  // when crunched() came back empty.
  if (file.size() >= 4) ++file[file.size() - 2];  // the low byte of the 24-bit length
  return file;
}

// A name that ends in a slash stands for a folder to create, and its bytes are then ignored.
struct FolderFile {
  std::string name;
  std::vector<uint8_t> bytes;
};

// One row of the table below. The fields with defaults may be left out of a row, but they are
// still compared: a row without them expects the diagnosis to leave those fields empty.
struct Case {
  const char* what;
  const char* typed;              ///< the tune name typed, in the folder
  std::vector<FolderFile> files;  ///< written into the folder first
  LoadFailure failure;
  // Compared as a whole list, so the order counts as well as the names.
  std::vector<std::string> looked_for{};  ///< also_looked_for, names in the folder
  std::string data_file{};                ///< data_file, a name in the folder
};

// Each row writes its files, lets load_tune fail on them, and then asks diagnose_load_failure for
// the reason with the same name, memory and file system.
TEST(LoadDiagnosis, EachKindOfFileTheChainTries) {
  PsidImage rsid_image;
  rsid_image.magic = "RSID";
  rsid_image.data = {0x60};
  const std::vector<uint8_t> rsid = rsid_image.bytes();
  PsidImage lower_image = rsid_image;
  lower_image.magic = "rsid";
  std::vector<uint8_t> short_psid = PsidImage{}.bytes();
  // Cut below the $7C bytes of a whole version 2 header, while the magic at the front stays
  // intact.
  short_psid.resize(0x40);
  // Data from $F000 that runs 8 KB past $FFFF: the header is fine, the
  // data does not fit.
  PsidImage past_the_end;
  past_the_end.load_address = 0xF000;
  past_the_end.data.assign(0x3000, 0xEA);
  // Fixed bytes, so that a failure repeats. The first four match none of the magics PSID, RSID and
  // PP20.
  const std::vector<uint8_t> random = {0x13, 0x9C, 0xF1, 0x07, 0x55, 0xA0, 0x3E, 0x81,
                                       0xD2, 0x6B, 0x00, 0x4F, 0xB7, 0x29, 0xE8, 0x90};
  // The .mus and .mux rows share these bytes, so the different results can come from the name
  // alone.
  const std::vector<uint8_t> music = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  const std::vector<uint8_t> info = test_support::InfoText{}.bytes();
  const std::vector<uint8_t> icon = test_support::playsid_icon(
      {0xE3, 0x10, 0x00, 0x01}, {"ADDRESS=2000,2000,2003", "SONGS=1", "SPEED=0", "NAME=Icon",
                                 "AUTHOR=Someone", "COPYRIGHT=1991"});
  const std::vector<uint8_t> too_long(65536 + 1, 0xEA);  // one byte more than a tune file holds
  // A .MUS file goes to $0FFE: one that ends beyond $FFFF does not fit.
  const std::vector<uint8_t> long_music(0x10000 - 0x0FFE + 1, 0x00);

  // The names looked for depend on the typed one: "tune" gives .DAT, .SID and .INF, but "tune.sid"
  // gives no .SID. Only the rows with an empty folder expect such a list. In the .MUS row that
  // does not fit, $F003 bytes from $0FFE put the last byte at $10000, one past the end of memory.
  const Case cases[] = {
      {"nothing at all, typed with an extension",
       "tune.sid",
       {},
       LoadFailure::kNoSuchFile,
       {"tune.DAT", "tune.INF"}},
      {"nothing at all, typed without one",
       "tune",
       {},
       LoadFailure::kNoSuchFile,
       {"tune.DAT", "tune.SID", "tune.INF"}},
      {"a .mus name without a file",
       "song.mus",
       {},
       LoadFailure::kNoSuchFile,
       {"song.DAT", "song.SID", "song.INF"}},
      {"a folder", "tune.sid", {{"tune.sid/", {}}}, LoadFailure::kFolder},
      {"an empty file", "tune.sid", {{"tune.sid", {}}}, LoadFailure::kNotATune},
      {"random bytes", "tune.sid", {{"tune.sid", random}}, LoadFailure::kNotATune},
      {"a PSID file too short for its header",
       "tune.sid",
       {{"tune.sid", short_psid}},
       LoadFailure::kNotATune},
      {"a PSID file whose data runs past $FFFF",
       "tune.sid",
       {{"tune.sid", past_the_end.bytes()}},
       LoadFailure::kNotATune},
      {"a file longer than 64 KB", "tune.sid", {{"tune.sid", too_long}}, LoadFailure::kNotATune},
      {"random bytes as the .DAT file", "TUNE", {{"TUNE.DAT", random}}, LoadFailure::kNotATune},
      {"broken crunched data",
       "tune.sid",
       {{"tune.sid", broken_crunched(PsidImage{}.bytes())}},
       LoadFailure::kBrokenPp20},
      {"the magic and table alone",
       "tune.sid",
       {{"tune.sid", {'P', 'P', '2', '0', 9, 10, 12, 13}}},
       LoadFailure::kBrokenPp20},
      {"RSID under the typed name", "tune.sid", {{"tune.sid", rsid}}, LoadFailure::kRsid},
      {"RSID as the .DAT file", "TUNE", {{"TUNE.DAT", rsid}}, LoadFailure::kRsid},
      {"RSID as the .DAT file in another case",
       "Tune.sid",
       {{"tune.dat", rsid}},
       LoadFailure::kRsid},
      {"RSID with a lower-case magic",
       "tune.sid",
       {{"tune.sid", lower_image.bytes()}},
       LoadFailure::kRsid},
      {"crunched RSID", "tune.sid", {{"tune.sid", crunched(rsid)}}, LoadFailure::kRsid},
      {"RSID outweighs random bytes beside it",
       "tune.sid",
       {{"tune.sid", random}, {"tune.dat", rsid}},
       LoadFailure::kRsid},
      {".mus in lower case", "song.mus", {{"song.mus", music}}, LoadFailure::kMusCase},
      {".Mus in mixed case", "song.Mus", {{"song.Mus", music}}, LoadFailure::kMusCase},
      {".mux is no .MUS", "song.mux", {{"song.mux", music}}, LoadFailure::kNotATune},
      {".MUS music that does not fit from $0FFE",
       "song.MUS",
       {{"song.MUS", long_music}},
       LoadFailure::kNotATune},
      {"a text info file without its data file",
       "pair",
       {{"PAIR.SID", info}},
       LoadFailure::kNoDataFile,
       {},
       "pair.DAT"},
      {"an icon without its data file",
       "icon.inf",
       {{"icon.inf", icon}},
       LoadFailure::kNoDataFile,
       {},
       "icon.DAT"},
      {"a text info file with broken crunched data",
       "pair",
       {{"PAIR.SID", info}, {"PAIR.DAT", broken_crunched({0x60, 0x60, 0x60, 0x60})}},
       LoadFailure::kBrokenPp20},
  };
  // The folder is made inside the loop, so a row finds its own files and none from the rows before
  // it. The rows that expect kNoSuchFile depend on this.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test_support::TemporaryFolder folder;
    for (const FolderFile& file : c.files) {
      if (file.name.ends_with('/')) {
        std::filesystem::create_directory(folder.path(file.name));
      } else {
        folder.write(file.name, file.bytes);
      }
    }
    // Not const, because both calls below take this same object; the last check of the loop looks
    // at the state they leave it in.
    TuneFileName name = make_tune_file_name(folder.path(c.typed));
    auto memory = std::make_unique<c64::C64Memory>();
    TuneInfo loaded;
    std::vector<platform::FileInfo> files_read;
    platform::FileSystem files;
    // A diagnosis has a meaning only after a failed load, so a tune that loads ends the whole test
    // here, and the rows after it are not run.
    ASSERT_FALSE(load_tune(name, *memory, loaded, files, files_read));
    const LoadDiagnosis diagnosis = diagnose_load_failure(name, *memory, files);
    EXPECT_EQ(diagnosis.failure, c.failure);
    // The table holds bare names because the folder is known only at run time; the diagnosis gives
    // them with the folder in front.
    std::vector<std::string> looked_for;
    for (const std::string& file : c.looked_for) looked_for.push_back(folder.path(file));
    EXPECT_EQ(diagnosis.also_looked_for, looked_for);
    // An empty name is not joined to the folder, since a diagnosis without a missing data file
    // leaves this string empty.
    EXPECT_EQ(diagnosis.data_file, c.data_file.empty() ? "" : folder.path(c.data_file));
    if (c.failure == LoadFailure::kRsid) {
      // The file as the header reader takes it: plain, the magic first.
      ASSERT_GE(diagnosis.rsid_file.size(), 4u);
      // One size serves every RSID row: the lower-case image differs from rsid in its magic only,
      // and the crunched one is expected back unpacked.
      EXPECT_EQ(diagnosis.rsid_file.size(), rsid.size());
    }
    EXPECT_EQ(name.current, name.typed) << "the typed name is current again";
  }
}

// Here diagnose_load_failure runs without a load_tune before it, so it must find the reason from
// the name and the files alone. The crunched and the plain file have to give the same bytes and
// differ only in the flag.
TEST(LoadDiagnosis, TheCrunchedFlagAndBytesOfAnRsidFile) {
  PsidImage rsid_image;
  rsid_image.magic = "RSID";
  rsid_image.data = {0x60, 0x01, 0x02};
  const std::vector<uint8_t> rsid = rsid_image.bytes();
  for (const bool crunch : {false, true}) {
    SCOPED_TRACE(crunch);
    test_support::TemporaryFolder folder;
    folder.write("tune.sid", crunch ? crunched(rsid) : rsid);
    TuneFileName name = make_tune_file_name(folder.path("tune.sid"));
    auto memory = std::make_unique<c64::C64Memory>();
    platform::FileSystem files;
    const LoadDiagnosis diagnosis = diagnose_load_failure(name, *memory, files);
    EXPECT_EQ(diagnosis.failure, LoadFailure::kRsid);
    EXPECT_EQ(diagnosis.crunched, crunch);
    // Compares every byte, where the table test above compares the size.
    EXPECT_EQ(diagnosis.rsid_file, rsid);
  }
}

TEST(LoadDiagnosis, AFileTheSystemWillNotOpenOrReadGivesTheSystemsError) {
  struct FaultCase {
    const char* what;
    test_support::FileOperation operation;
    int error_number;
  };
  // In the first row no file gets opened. In the second the open succeeds and the read fails, so
  // there is a handle that has to be closed on the error path.
  const FaultCase cases[] = {
      {"open refused", test_support::FileOperation::kOpenRead, EACCES},
      {"read failing", test_support::FileOperation::kRead, EIO},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.what);
    test_support::TemporaryFolder folder;
    folder.write("tune.sid", PsidImage{}.bytes());
    test_support::FaultInjectingFiles files;
    // The fault has to strike on every call: load_tune meets it first, and a fault used up there
    // would let the diagnosis read the file and miss the system's error.
    files.add_fault({.operation = c.operation,
                     .times = test_support::kEveryCall,
                     .path = "tune.sid",
                     .error_number = c.error_number});
    TuneFileName name = make_tune_file_name(folder.path("tune.sid"));
    auto memory = std::make_unique<c64::C64Memory>();
    TuneInfo loaded;
    std::vector<platform::FileInfo> files_read;
    ASSERT_FALSE(load_tune(name, *memory, loaded, files, files_read));
    const LoadDiagnosis diagnosis = diagnose_load_failure(name, *memory, files);
    EXPECT_EQ(diagnosis.failure, LoadFailure::kUnreadable);
    EXPECT_EQ(diagnosis.error_number, c.error_number);
    // Counts the handles left by load_tune and by the diagnosis together, as both used this
    // object.
    EXPECT_EQ(files.open_handles(), 0u) << "every file opened is closed";
  }
}

}  // namespace

}  // namespace tunes

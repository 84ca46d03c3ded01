// Why a tune that no loader takes is refused: an RSID file where a PSID
// file is looked for (plain or crunched, under either name the PSID loaders
// try), and a .MUS file whose extension is not in upper case.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "c64/c64_memory.h"
#include "platform/file_system.h"
#include "tests/support/pp20_encoder.h"
#include "tests/support/temporary_folder.h"
#include "tests/support/tune_images.h"
#include "tunes/tune_file_name.h"
#include "tunes/tune_loader.h"

namespace tunes {

namespace {

using test_support::PsidImage;

std::vector<uint8_t> crunched(const std::vector<uint8_t>& data) {
  const auto file = test_support::pp20_encode(data);
  EXPECT_TRUE(file);
  return file ? *file : std::vector<uint8_t>{};
}

TEST(TuneRefusal, RsidFilesAndMusNamesInTheWrongCase) {
  PsidImage rsid_image;
  rsid_image.magic = "RSID";
  rsid_image.data = {0x60};
  const std::vector<uint8_t> rsid = rsid_image.bytes();
  PsidImage lower_image = rsid_image;
  lower_image.magic = "rsid";
  const std::vector<uint8_t> lower_rsid = lower_image.bytes();
  std::vector<uint8_t> short_psid = PsidImage{}.bytes();
  short_psid.resize(0x40);
  const std::vector<uint8_t> song = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

  struct Case {
    const char* name;
    const char* typed;  ///< the tune name typed, in the folder
    const char* file;   ///< the file written into the folder ("" for none)
    std::vector<uint8_t> bytes;
    Refusal refusal;
  };
  const Case cases[] = {
      {"RSID under the typed name", "tune.sid", "tune.sid", rsid, Refusal::kRsid},
      {"RSID as the .DAT file", "TUNE", "TUNE.DAT", rsid, Refusal::kRsid},
      {"RSID as the .DAT file in another case", "Tune.sid", "tune.dat", rsid, Refusal::kRsid},
      {"RSID with a lower-case magic", "tune.sid", "tune.sid", lower_rsid, Refusal::kRsid},
      {"crunched RSID", "tune.sid", "tune.sid", crunched(rsid), Refusal::kRsid},
      {"a PSID file too short for its header", "tune.sid", "tune.sid", short_psid, Refusal::kNone},
      {"no file at all", "tune.sid", "", {}, Refusal::kNone},
      {".mus in lower case", "song.mus", "song.mus", song, Refusal::kMusCase},
      {".Mus in mixed case", "song.Mus", "song.Mus", song, Refusal::kMusCase},
      {".mus without a file", "song.mus", "", {}, Refusal::kMusCase},
      {".MUS missing: nothing to add", "song.MUS", "", {}, Refusal::kNone},
      {".mux is no .MUS", "song.mux", "song.mux", song, Refusal::kNone},
      {"a directory part named .mus", "dir.mus/song", "", {}, Refusal::kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::TemporaryFolder folder;
    if (*c.file != '\0') folder.write(c.file, c.bytes);
    TuneFileName name = make_tune_file_name(folder.path(c.typed));
    auto memory = std::make_unique<c64::C64Memory>();
    TuneInfo info;
    std::vector<platform::FileInfo> files_read;
    platform::FileSystem files;
    ASSERT_FALSE(load_tune(name, *memory, info, files, files_read));
    EXPECT_EQ(refusal_reason(name, *memory, files), c.refusal);
  }
}

}  // namespace

}  // namespace tunes

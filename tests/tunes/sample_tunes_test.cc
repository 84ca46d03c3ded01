// Loads every real tune of the sample folder (copied into a temporary
// directory) and checks what the loaders make of it against the folder's
// manifest: PSID tunes load with their header's fields and their data at the
// load address; RSID tunes and a program file named ".sid" are refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/temporary_folder.h"
#include "tests/support/tune_images.h"
#include "tunes/tune_info.h"
#include "tunes/tune_loader.h"

namespace tunes {

namespace {

// A separator at the end adds no field, and an empty text gives none, while an empty field in the
// middle is kept: "a,,b," split at ',' gives "a", "" and "b". A manifest row whose last columns
// are empty therefore comes out shorter than the header row.
std::vector<std::string> split(const std::string& line, char separator) {
  std::vector<std::string> fields;
  std::stringstream stream(line);
  std::string field;
  while (std::getline(stream, field, separator)) fields.push_back(field);
  return fields;
}

// Base 0 lets the prefix choose: "0x1000" is read as hex and "4096" as decimal. A text without a
// number, such as the "" of an absent key, makes std::stoul throw, which fails the test.
uint32_t number(const std::string& text) {
  return static_cast<uint32_t>(std::stoul(text, nullptr, 0));
}

// The value of `key=` in the manifest's decoded column, or "" when absent.
std::string decoded_value(const std::string& decoded, const std::string& key) {
  // The '=' is part of the compared prefix, so the key "load" does not match an item
  // "load_from_data=0x1000".
  for (const std::string& item : split(decoded, ' ')) {
    if (item.rfind(key + "=", 0) == 0) return item.substr(key.size() + 1);
  }
  return "";
}

bool is_ascii(const std::string& text) {
  // Where char is signed, a byte such as 0xFC is negative and would pass as less than 0x80 without
  // the cast.
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

std::vector<uint8_t> read_whole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

TEST(SampleTunes, PsidFilesLoadAsTheManifestSays) {
  const std::filesystem::path samples = KORVEN_SAMPLE_DIR;
  std::ifstream manifest(samples / "MANIFEST.tsv");
  if (!manifest) GTEST_SKIP() << "no sample folder at " << samples;

  std::string line;
  std::getline(manifest, line);
  const std::vector<std::string> header = split(line, '\t');
  // A name that is not found gives header.size(), so the ASSERT_LT below proves that the decoded
  // column exists.
  const auto column = [&](const char* name) {
    const auto found = std::find(header.begin(), header.end(), name);
    return static_cast<size_t>(found - header.begin());
  };
  const size_t path_column = column("path"), magic_column = column("magic");
  const size_t load_column = column("load"), init_column = column("init");
  const size_t play_column = column("play"), songs_column = column("songs");
  const size_t start_column = column("start_song"), speed_column = column("speed");
  const size_t flags_column = column("flags"), name_column = column("name");
  const size_t offset_column = column("data_offset"), decoded_column = column("decoded");
  ASSERT_LT(decoded_column, header.size());

  int loaded_count = 0, refused_count = 0;
  while (std::getline(manifest, line)) {
    const std::vector<std::string> row = split(line, '\t');
    // The row must reach the decoded column before its fields are indexed.
    if (row.size() <= decoded_column || row[path_column].rfind("psid/", 0) != 0) continue;
    const std::filesystem::path source = samples / row[path_column];
    if (!std::filesystem::exists(source)) continue;
    SCOPED_TRACE(row[path_column]);

    // Folder, memory and info are new for each row, so nothing left by one tune can satisfy the
    // checks of the next.
    test_support::TemporaryFolder dir;
    const std::vector<uint8_t> file = read_whole(source);
    const std::string copy_name = source.filename().string();
    dir.write(copy_name, file);
    TuneFileName name = make_tune_file_name(dir.path(copy_name));
    c64::C64Memory memory;
    // A nonzero fill lets the last check show that loading clears the memory around the data.
    memory.fill(0xCC);
    TuneInfo info;
    std::vector<platform::FileInfo> files_read;
    platform::FileSystem files;
    const bool ok = load_tune(name, memory, info, files, files_read);

    if (row[magic_column] != "PSID") {
      EXPECT_FALSE(ok);
      ++refused_count;
      continue;
    }
    ASSERT_TRUE(ok);
    ++loaded_count;
    const uint16_t header_load = static_cast<uint16_t>(number(row[load_column]));
    const uint16_t load =
        header_load != 0
            ? header_load
            : static_cast<uint16_t>(number(decoded_value(row[decoded_column], "load_from_data")));
    // With a header load address of 0 the data begins with its own address word, so an offset of
    // 0x7C becomes 0x7E. c64_bytes has to leave those two bytes out for the sum checked below to
    // match the file size.
    const uint32_t data_start = number(row[offset_column]) + (header_load == 0 ? 2 : 0);
    const uint32_t data_length = number(decoded_value(row[decoded_column], "c64_bytes"));
    EXPECT_EQ(info.load_address, load);
    EXPECT_EQ(info.init_address, number(row[init_column]));
    EXPECT_EQ(info.play_address, number(row[play_column]));
    // The count is kept in one byte: 256 songs give 0 and 300 give 44.
    EXPECT_EQ(info.song_count, number(row[songs_column]) % 256);
    // Counted from 1 in the header, 0 standing for the first song.
    const uint32_t start = number(row[start_column]) % 256;
    EXPECT_EQ(info.start_song, start == 0 ? 0 : start - 1);
    const uint32_t speed = number(row[speed_column]);
    // Bit n of the speed word belongs to song n, counted from 0.
    for (unsigned song = 0; song < 32; ++song) {
      EXPECT_EQ(song_speed_bit(info, static_cast<uint8_t>(song)), ((speed >> song) & 1) != 0);
    }
    EXPECT_EQ(static_cast<int>(info.data_kind), number(row[flags_column]) & 1);
    EXPECT_EQ(info.data_offset, data_start);
    EXPECT_EQ(info.data_length, data_length);
    EXPECT_EQ(info.file_length, file.size());
    // ASCII names have the same bytes in Latin-1 and UTF-8, so they compare equal whichever of the
    // two the manifest uses.
    if (is_ascii(row[name_column])) {
      EXPECT_EQ(info.tune_name, row[name_column]);
    }
    // The data must run to the end of the file. This stops the test before std::equal could start
    // from a position outside it.
    ASSERT_EQ(data_start + data_length, file.size());
    EXPECT_TRUE(std::equal(file.begin() + data_start, file.end(), memory.begin() + load));
    // Counting gives one failure for a tune instead of one for each wrong address.
    size_t nonzero = 0;
    for (size_t address = 0; address < memory.size(); ++address) {
      if ((address < load || address >= load + data_length) && memory[address] != 0) ++nonzero;
    }
    EXPECT_EQ(nonzero, 0u);
    EXPECT_EQ(files_read.size() >= 1, true);
  }
  // Rows without a file are passed over, so these two make sure that both outcomes were really
  // seen.
  EXPECT_GT(loaded_count, 0);
  EXPECT_GT(refused_count, 0);
}

}  // namespace

}  // namespace tunes

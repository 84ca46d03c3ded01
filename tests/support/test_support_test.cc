// Tests of the shared test helpers, which every other test trusts: which
// calls a fault makes fail, what the service records, that a temporary
// folder goes away whatever a test did inside it, and the byte layout of
// the tune images.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/fault_injecting_files.h"
#include "tests/support/temporary_folder.h"
#include "tests/support/tune_images.h"

namespace test_support {

namespace {

using Bytes = std::vector<uint8_t>;

/// Writes `writes` single bytes to a new temporary file beside `target`;
/// which of them succeeded.
std::vector<bool> write_bytes(FaultInjectingFiles& files, const std::string& target, int writes) {
  std::string temporary;
  const platform::FileHandle file = files.create_temporary(target, temporary);
  EXPECT_NE(file, platform::kNoFile);
  std::vector<bool> written;
  for (int i = 0; i < writes; ++i) {
    const uint8_t byte = 'a';
    // One byte per call, so that entry i of the result belongs to write call i + 1; any return
    // value but 1 counts as failed.
    written.push_back(files.write(file, &byte, 1) == 1);
  }
  files.close(file);
  // Callers check that the folder is empty afterwards, so the temporary file must not stay.
  files.remove(temporary);
  return written;
}

// Runs each case twice, once with the fault as listed and once tied to a file name, and expects
// the same pattern of failures both times.
TEST(FaultInjectingFiles, TheNthMatchingCallsFail) {
  struct Case {
    const char* what;
    Fault fault;
    std::vector<bool> written;  ///< of five writes, to a.wav and then to b.wav
  };
  // A fault with neither nth nor times set hits the first matching call only. With nth 2 and times
  // 2, calls 2 and 3 fail, which gives 1, 0, 0, 1, 1.
  const Case cases[] = {
      {"the first", {.operation = FileOperation::kWrite}, {0, 1, 1, 1, 1}},
      {"the third", {.operation = FileOperation::kWrite, .nth = 3}, {1, 1, 0, 1, 1}},
      {"two from the second",
       {.operation = FileOperation::kWrite, .nth = 2, .times = 2},
       {1, 0, 0, 1, 1}},
      {"every one from the fourth",
       {.operation = FileOperation::kWrite, .nth = 4, .times = kEveryCall},
       {1, 1, 1, 0, 0}},
      {"another operation", {.operation = FileOperation::kRead}, {1, 1, 1, 1, 1}},
      {"another file", {.operation = FileOperation::kWrite, .path = "other.wav"}, {1, 1, 1, 1, 1}},
  };
  TemporaryFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new object per case, so that calls counted for one case do not shift the next.
    FaultInjectingFiles files;
    files.add_fault(c.fault);
    EXPECT_EQ(write_bytes(files, folder.path("a.wav"), 5), c.written);
    // The file counts by the name of the temporary file's target, the
    // calls of other files are not counted.
    FaultInjectingFiles by_name;
    Fault fault = c.fault;
    // A fault without a path matches any file, so it is narrowed to b.wav here; the case that
    // names other.wav keeps its path.
    if (fault.path.empty()) fault.path = "b.wav";
    by_name.add_fault(fault);
    // These two writes must pass and stay uncounted. If they counted, the case "the third" would
    // fail on the first write to b.wav instead of its third.
    EXPECT_EQ(write_bytes(by_name, folder.path("a.wav"), 2), (std::vector<bool>{1, 1}));
    EXPECT_EQ(write_bytes(by_name, folder.path("b.wav"), 5), c.written);
    EXPECT_EQ(folder.names(), std::vector<std::string>{});
  }
}

TEST(FaultInjectingFiles, HandleKindsShortTransfersAndClosesThatFail) {
  TemporaryFolder folder;
  folder.write("in.dat", "0123456789");
  FaultInjectingFiles files;
  files.add_fault({.operation = FileOperation::kClose, .handles = HandleKind::kTemporary});
  // Only the first read that counts is cut short, as nth and times keep their defaults.
  files.add_fault({.operation = FileOperation::kRead, .effect = FaultEffect::kShort});

  const platform::FileHandle input = files.open_read(folder.path("in.dat"));
  ASSERT_NE(input, platform::kNoFile);
  char buffer[16] = {};
  EXPECT_EQ(files.read(input, buffer, 0), 0);  // no bytes asked: not counted
  // The short transfer delivers one byte less than the four asked for.
  EXPECT_EQ(files.read(input, buffer, 4), 3);
  EXPECT_EQ(std::string(buffer, 3), "012");
  // The fault is used up, and seven bytes are left after the first three, so this read is
  // complete.
  EXPECT_EQ(files.read(input, buffer, 4), 4);
  EXPECT_EQ(files.open_handles(), 1u);
  EXPECT_TRUE(files.close(input));  // a read handle: the close fault is not for it

  std::string temporary;
  const platform::FileHandle output = files.create_temporary(folder.path("out.dat"), temporary);
  ASSERT_NE(output, platform::kNoFile);
  EXPECT_EQ(files.open_handles(), 1u);
  // The fault changes only the reported result: the handle is really closed, as the next checks
  // show.
  EXPECT_FALSE(files.close(output));
  EXPECT_EQ(files.open_handles(), 0u);
  platform::FileInfo info;
  // Asks a plain FileSystem, so the answer does not rest on the bookkeeping of the object under
  // test.
  EXPECT_FALSE(platform::FileSystem().handle_info(output, info)) << "closed all the same";
  EXPECT_TRUE(files.remove(temporary));
}

TEST(FaultInjectingFiles, RecordsEveryCallAndRunsTheAction) {
  TemporaryFolder folder;
  int actions = 0;
  FaultInjectingFiles files;
  // A pass-through fault lets the call do its work and still runs the action, so both writes
  // succeed and the counter ends at 2.
  files.add_fault({.operation = FileOperation::kWrite,
                   .times = kEveryCall,
                   .effect = FaultEffect::kPassThrough,
                   .action = [&actions] { ++actions; }});
  files.add_fault({.operation = FileOperation::kRename});
  files.add_fault({.operation = FileOperation::kAllocate, .nth = 2});

  std::string temporary;
  const platform::FileHandle file = files.create_temporary(folder.path("x.wav"), temporary);
  const uint8_t bytes[3] = {1, 2, 3};
  EXPECT_EQ(files.write(file, bytes, 3), 3);
  EXPECT_EQ(files.write(file, bytes, 2), 2);
  EXPECT_TRUE(files.close(file));
  // The failed rename leaves the temporary file in place, which is why its contents can be read
  // below.
  EXPECT_FALSE(files.rename(temporary, folder.path("x.wav")));
  void* block = files.allocate(100);
  EXPECT_NE(block, nullptr);
  EXPECT_EQ(files.allocate(200), nullptr);
  // Two allocations were asked for but one failed, and a failed one is not held.
  EXPECT_EQ(files.blocks_held(), 1);
  files.release(block);
  EXPECT_EQ(files.blocks_held(), 0);

  EXPECT_EQ(actions, 2);
  // The temporary name is a full path while read wants a name in the folder, so the part after the
  // last slash is taken. The file holds both writes in order, three bytes and then two.
  EXPECT_EQ(folder.read(temporary.substr(temporary.rfind('/') + 1)), (Bytes{1, 2, 3, 1, 2}));
  EXPECT_EQ(files.count(FileOperation::kWrite), 2);
  // The rename counts although it failed; the close and the memory calls do not.
  EXPECT_EQ(files.changes(), 4);  // create, two writes, rename
  const std::vector<FileCall>& calls = files.calls();
  // In order: create, write, write, close, rename, allocate, allocate, release. The indexes below
  // follow from this.
  ASSERT_EQ(calls.size(), 8u);
  EXPECT_EQ(calls[1].operation, FileOperation::kWrite);
  // A write through a temporary handle is recorded under the target's name, whereas the rename
  // below is recorded under the temporary name.
  EXPECT_EQ(calls[1].path, folder.path("x.wav"));
  EXPECT_EQ(calls[1].size, 3u);
  EXPECT_FALSE(calls[1].failed);
  EXPECT_EQ(calls[4].operation, FileOperation::kRename);
  EXPECT_EQ(calls[4].path, temporary);
  EXPECT_TRUE(calls[4].failed);
  EXPECT_EQ(calls[6].size, 200u);
  EXPECT_TRUE(calls[6].failed);
  EXPECT_EQ(calls[7].operation, FileOperation::kRelease);
}

TEST(FaultInjectingFiles, InMemoryAnswers) {
  FaultInjectingFiles files;
  // Paths outside the given list are reported as not found, even "/", which exists on the real
  // system.
  files.file_info_answer = FaultInjectingFiles::only_regular_files({"/listed.sid"});
  // Put in unsorted on purpose: the listing has to come back in byte order, capitals first.
  files.directory_listings["/music"] = {"b.sid", "A.SID"};
  platform::FileInfo info;
  EXPECT_TRUE(files.file_info("/listed.sid", info));
  EXPECT_TRUE(info.is_regular);
  EXPECT_FALSE(files.file_info("/", info));
  std::vector<std::string> names;
  EXPECT_TRUE(files.list_directory("/music", names));
  EXPECT_EQ(names, (std::vector<std::string>{"A.SID", "b.sid"}));
  TemporaryFolder folder;
  folder.write("real", "");
  // A folder without a prepared listing is read from the real file system. The vector still holds
  // two names from before, so this also shows that the result replaces them.
  EXPECT_TRUE(files.list_directory(folder.path(), names));
  EXPECT_EQ(names, std::vector<std::string>{"real"});
}

TEST(TemporaryFolder, UniqueAndRemovedWithWhatATestLeftInside) {
  std::string kept;
  {
    // The inner block makes the destructors run before the check that the folder is gone.
    TemporaryFolder folder;
    TemporaryFolder other;
    EXPECT_NE(folder.path(), other.path());
    kept = folder.path();
    folder.write("a", Bytes{1, 2});
    folder.write("b", "text");
    ASSERT_TRUE(std::filesystem::create_directories(folder.path("locked/inner")));
    folder.write("locked/inner/c", "x");
    // The inner folder is locked first, because it could no longer be reached once its parent has
    // mode 0.
    ASSERT_EQ(::chmod(folder.path("locked/inner").c_str(), 0), 0);
    ASSERT_EQ(::chmod(folder.path("locked").c_str(), 0), 0);
    // The locked folder still shows up, since its name is an entry of the readable parent.
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"a", "b", "locked"}));
    EXPECT_EQ(folder.read("b"), (Bytes{'t', 'e', 'x', 't'}));
    EXPECT_EQ(read_file(folder.path("a")), (Bytes{1, 2}));
    EXPECT_EQ(folder.read("missing"), Bytes{});
  }
  EXPECT_FALSE(std::filesystem::exists(kept));
}

TEST(TuneImages, PsidHeaderFieldByField) {
  // The multi-byte fields get bytes that differ from each other, so a swapped byte order or a
  // misplaced field shows up in the comparison.
  PsidImage image;
  image.version = 4;
  image.load_address = 0x1234;
  image.init_address = 0x5678;
  image.play_address = 0x9ABC;
  image.songs = 0x0102;
  image.start_song = 0x0304;
  image.speed = 0x05060708;
  image.name = "N";
  image.author = std::string(40, 'A');  // cut at 32 bytes
  image.copyright = "C";
  image.flags = 0x0A0B;
  image.start_page = 0x0C;
  image.page_length = 0x0D;
  image.second_sid_address = 0x42;
  image.third_sid_address = 0x50;
  // Two bytes past the load address $1234, so the gap is filled with two zeros and the data is
  // three bytes long.
  image.put(0x1236, {0xEE});
  const Bytes file = image.bytes();
  ASSERT_EQ(file.size(), 0x7Cu + 3);
  // The first 22 bytes, up to $16 where the name starts; all numbers are stored high byte first.
  const Bytes start = {'P',  'S',  'I',  'D',  0,    4,    0,    0x7C, 0x12, 0x34, 0x56,
                       0x78, 0x9A, 0xBC, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 0x16), start);
  EXPECT_EQ(file[0x16], 'N');
  EXPECT_EQ(file[0x17], 0);
  // The author field is 32 bytes wide and completely filled here, so no zero byte ends it.
  EXPECT_EQ(Bytes(file.begin() + 0x36, file.begin() + 0x56), Bytes(32, 'A'));
  EXPECT_EQ(file[0x56], 'C');
  EXPECT_EQ(Bytes(file.begin() + 0x76, file.begin() + 0x7C),
            (Bytes{0x0A, 0x0B, 0x0C, 0x0D, 0x42, 0x50}));
  EXPECT_EQ(Bytes(file.begin() + 0x7C, file.end()), (Bytes{0, 0, 0xEE}));

  // Version 1: the header ends at $76; a larger offset pads with zeros.
  PsidImage v1;
  v1.version = 1;
  v1.data_offset = 0x76;
  // Version 1 has no room for flags: the file is $76 header bytes and one data byte, $77 in all.
  v1.flags = 0xFFFF;
  EXPECT_EQ(v1.with_data({9}).bytes().size(), 0x77u);
  EXPECT_EQ(v1.with_data({9}).bytes()[0x76], 9);
  v1.data_offset = 0x80;
  // No data byte is counted here, so with_data above left v1 itself unchanged.
  EXPECT_EQ(v1.bytes().size(), 0x80u);

  // The data's own load address, and code put behind it.
  PsidImage embedded;
  // The header's load address becomes 0 and the data starts with $0801, low byte first. Code at
  // $0803 lies two bytes in, hence two zeros before $60.
  embedded.embed_load_address(0x0801).put(0x0803, {0x60});
  const Bytes with_address = embedded.bytes();
  EXPECT_EQ(with_address[0x08], 0);
  EXPECT_EQ(with_address[0x09], 0);
  EXPECT_EQ(Bytes(with_address.begin() + 0x7C, with_address.end()),
            (Bytes{0x01, 0x08, 0, 0, 0x60}));
}

TEST(TuneImages, InfoTextIconAndMusFile) {
  InfoText text;
  text.songs = "2,1";
  text.more_lines = {"SIDSONG=YES"};
  text.line_end = "\n";
  EXPECT_EQ(text.text(),
            "MORVALE INFOFILE\nADDRESS=1000,1000,1003\nSONGS=2,1\nSPEED=0\nNAME=Name\n"
            "AUTHOR=Author\nCOPYRIGHT=1990 Someone\nSIDSONG=YES\n");

  const Bytes icon = playsid_icon({0xE3, 0x10}, {"AB"});
  // Each string is stored with a length that includes its closing zero: 12 for the eleven
  // characters of "SID:PLAYSID", 3 for "AB".
  const Bytes expected = {0xE3, 0x10, 0, 0, 0, 12, 'S', 'I', 'D', ':', 'P', 'L', 'A', 'Y', 'S',
                          'I',  'D',  0, 0, 0, 0,  8,   0,   0,   0,   3,   'A', 'B', 0};
  EXPECT_EQ(icon, expected);

  MusImage mus;
  // The lengths 2, 0 and 4 come first as 16-bit values, low byte first, then the voices' data back
  // to back. An empty voice keeps its length entry but adds no data, and the tail follows the last
  // voice.
  mus.voices = {Bytes{1, 2}, Bytes{}, Bytes{3, 4, 5, 6}};
  mus.tail = {'T'};
  EXPECT_EQ(mus.bytes(), (Bytes{0xFE, 0x0F, 2, 0, 0, 0, 4, 0, 1, 2, 3, 4, 5, 6, 'T'}));
}

}  // namespace

}  // namespace test_support

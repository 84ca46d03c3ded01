// Tests of lintor: its run in-process on temporary files (the reports,
// every message and exit status, round trips up to several megabytes with
// each table), failures of single file operations through a file service
// that makes one of them fail, links and permission bits, the built
// program run as a process, and the real PowerPacker files.
#include "decruncher/lintor.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/terminal.h"
#include "pp20/pp20.h"
#include "tests/converter/process_runner.h"
#include "tests/support/fault_injecting_files.h"
#include "tests/support/pp20_encoder.h"
#include "tests/support/temporary_folder.h"
#include "tunes/decrunch_in_memory.h"

namespace decruncher {

namespace {

using test_support::pp20_encode;
using test_support::pp20_sample_data;
using test_support::Pp20EncoderOptions;
using test_support::Pp20SampleKind;

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using test_support::Fault;
using test_support::FaultEffect;
using test_support::FaultInjectingFiles;
using test_support::FileOperation;
using test_support::HandleKind;
using test_support::kEveryCall;
using test_support::read_file;
using test_support::write_file;

// The text starts with an empty line and stops after the first banner line. after_banner compares
// exactly this prefix, then looks for the banner's end behind it, so the author line that follows
// is not spelled out here.
const std::string kBannerStart =
    "\nlintor   Decompress AMIGA PowerPacker files   Version 0.02b   31-may-95\n";

// Encodes data as a PP20 file. The table goes in as one number whose top byte is the first width
// in the file: the default 0x090A0C0D stands at bytes 4 to 7 as 09 0A 0C 0D, the table that lintor
// reports as "best".
Bytes crunch(const Bytes& data, uint32_t table = 0x090A0C0D) {
  Pp20EncoderOptions options;
  options.table = table;
  auto file = pp20_encode(data, options);
  // A non-fatal check, because an ASSERT cannot be used in a function that returns a value. On a
  // failed encoding the caller gets an empty vector, so the optional is not dereferenced while
  // empty.
  EXPECT_TRUE(file);
  return file ? *file : Bytes{};
}

/// The banner's end: the author line, which ends in an empty line.
std::string after_banner(const std::string& text) {
  EXPECT_EQ(text.substr(0, kBannerStart.size()), kBannerStart);
  // The search starts behind the known prefix, so the newline that ends the first banner line
  // cannot be half of the match. The +2 below steps over both newlines, and the result begins with
  // the first character of the tool's own message.
  const size_t end = text.find("\n\n", kBannerStart.size());
  EXPECT_NE(end, std::string::npos);
  return end == std::string::npos ? text : text.substr(end + 2);
}

// The complete entry for a file that was decrunched in place, which is why one name stands on both
// lines. "Done." is printed once the data is decoded in memory and before it is written, so the
// tests of failing writes expect this whole entry followed by an error message.
std::string report(const std::string& name, size_t crunched, const char* table, size_t length) {
  return "Input file  : " + name + " (" + std::to_string(crunched) + " bytes, " + table +
         " compression, PP20)\nOutput file : " + name + " (" + std::to_string(length) +
         " bytes)\nDecompressing. \nDone.\n";
}

// Carries no bell character, unlike the messages for errors. lintor prints it in two situations
// that differ in the exit status: a file without the magic is skipped and the run goes on, while a
// PP20 file with an unknown table ends the run with 255.
std::string not_crunched(const std::string& name) {
  return "File '" + name + "' is not compressed by PowerPacker (or unknown format) !\n";
}

/// A fresh directory for each test, removed with everything in it.
class LintorTest : public ::testing::Test {
 protected:
  // Gives the full path of a name in the test's own directory. lintor prints names as they were
  // given to it, so expected messages are built with path() too.
  std::string path(const std::string& name) const { return directory_.path(name); }
  /// Names in the directory, to see that no temporary file is left.
  std::vector<std::string> entries() const { return directory_.names(); }
  // Runs the tool in this process and keeps its text in text_ for the checks that follow. The
  // single output takes reports and error messages alike, so their order can be compared. Passing
  // files in lets a test put failing operations under the tool.
  int run(const std::vector<std::string>& arguments, platform::FileSystem& files) {
    platform::StringOutput output;
    const int status = run_lintor(arguments, output, files);
    text_ = output.text();
    return status;
  }
  // The form for tests that need no faults; each call gets its own plain file services.
  int run(const std::vector<std::string>& arguments) {
    platform::FileSystem files;
    return run(arguments, files);
  }

  // GoogleTest builds a new fixture object for each test, so each starts with an empty directory
  // and files of the same name in different tests do not meet.
  test_support::TemporaryFolder directory_;
  // What the latest run() printed, banner included. The next run() replaces it, so a test checks
  // it before running the tool again.
  std::string text_;
};

TEST_F(LintorTest, NoArgumentsShowsTheSyntax) {
  // Having nothing to do counts as a failure: the status is 255, the same as for errors that stop
  // a run.
  EXPECT_EQ(run({}), 255);
  EXPECT_EQ(after_banner(text_), " Syntax: lintor <inputfile(s)>\n");
}

TEST_F(LintorTest, DoubleDashEndsTheOptions) {
  // The first "--" is no name; every argument after it is one, even "--".
  const Bytes data = pp20_sample_data(Pp20SampleKind::kMixed, 3000, 19);
  const Bytes file = crunch(data);
  // With the marker taken away no name is left, so this ends like a call without arguments.
  EXPECT_EQ(run({"--"}), 255);
  EXPECT_EQ(after_banner(text_), " Syntax: lintor <inputfile(s)>\n");
  write_file(path("-x.pp"), file);
  write_file(path("b.pp"), file);
  EXPECT_EQ(run({"--", path("-x.pp"), path("b.pp")}), 0) << text_;
  EXPECT_EQ(read_file(path("-x.pp")), data);
  EXPECT_EQ(read_file(path("b.pp")), data);
  // The run above left b.pp decrunched. It is crunched again here, or the next run would report it
  // as not compressed instead of converting it.
  write_file(path("b.pp"), file);
  // The first "--" is the marker even after a file name, and the second is taken as a name. It is
  // looked up in the current directory, where no such file is expected, so the run converts b.pp
  // first and then ends with 255.
  EXPECT_EQ(run({path("b.pp"), "--", "--"}), 255);
  EXPECT_EQ(after_banner(text_), report(path("b.pp"), file.size(), "best", data.size()) +
                                     "\aCannot open file '--' for reading !\n");
}

TEST_F(LintorTest, ReportsAndReplacesEachFileWithEveryTable) {
  const Bytes data = pp20_sample_data(Pp20SampleKind::kMixed, 20000, 4);
  // The five tables PowerPacker writes and the names they go by, written
  // out here rather than taken from the tool's own list.
  struct Table {
    // The four offset widths as one number, first width in the top byte, in the form crunch()
    // takes.
    uint32_t bytes;
    const char* name;
  };
  const Table tables[] = {{0x09090909, "fast"},
                          {0x090A0A0A, "mediocre"},
                          {0x090A0B0B, "good"},
                          {0x090A0C0C, "very good"},
                          {0x090A0C0D, "best"}};
  std::vector<std::string> names;
  std::string expected;
  for (const Table& table : tables) {
    const std::string name = path(std::string(table.name) + ".pp");
    const Bytes file = crunch(data, table.bytes);
    write_file(name, file);
    names.push_back(name);
    expected += report(name, file.size(), table.name, data.size());
  }
  // One run over all five files: the banner is printed once and the entries follow in the order of
  // the arguments, which is the order in which expected was put together.
  EXPECT_EQ(run(names), 0);
  EXPECT_EQ(after_banner(text_), expected);
  for (const std::string& name : names) EXPECT_EQ(read_file(name), data) << name;
}

TEST_F(LintorTest, RoundTripsUpToSeveralMegabytes) {
  struct Case {
    Pp20SampleKind kind;
    size_t size;
  };
  const Case cases[] = {
      {Pp20SampleKind::kMixed, 1},
      {Pp20SampleKind::kRepetitive, 70000},
      {Pp20SampleKind::kRandom, 300000},  // crunched form longer than the data
      {Pp20SampleKind::kIncompressiblePrefix, 500000},
      {Pp20SampleKind::kMixed, 3000000},
      {Pp20SampleKind::kRepetitive, 5000000},
  };
  for (const Case& c : cases) {
    const Bytes data = pp20_sample_data(c.kind, c.size, 77);
    // This loop uses the decoder library's own table list, so each size and kind of data is tried
    // with each table it holds. The test above writes the tables out by hand and so checks the
    // list itself.
    for (const pp20::Pp20EfficiencyTable& table : pp20::kPp20EfficiencyTables) {
      SCOPED_TRACE(std::to_string(c.size) + " bytes, " + std::string(table.name));
      const std::string name = path("file.pp");
      write_file(name, crunch(data, table.bytes));
      // Fatal, so that the first failing round trip ends the test instead of letting it go on
      // through the remaining megabytes.
      ASSERT_EQ(run({name}), 0) << text_;
      // Compared inside EXPECT_TRUE, so a mismatch is reported as a plain false together with the
      // trace, without the contents of two large vectors.
      EXPECT_TRUE(read_file(name) == data);
    }
  }
}

TEST_F(LintorTest, PlainFilesAreSkippedAndTheRunGoesOn) {
  const Bytes data = pp20_sample_data(Pp20SampleKind::kMixed, 5000, 1);
  const Bytes first = crunch(data);
  write_file(path("a.pp"), first);
  write_file(path("plain.txt"), {'h', 'e', 'l', 'l', 'o', '\n'});
  write_file(path("tiny"), {'P', 'P'});  // shorter than the magic
  write_file(path("empty"), Bytes{});
  write_file(path("b.pp"), first);
  const std::vector<std::string> names = {path("a.pp"), path("plain.txt"), path("tiny"),
                                          path("empty"), path("b.pp")};
  // Three of the five files are skipped and the status is still 0: a file that is not crunched is
  // no error. The file of two bytes and the empty one are too short to hold the four bytes of the
  // magic and count as plain in the same way.
  EXPECT_EQ(run(names), 0);
  EXPECT_EQ(after_banner(text_), report(path("a.pp"), first.size(), "best", data.size()) +
                                     not_crunched(path("plain.txt")) + not_crunched(path("tiny")) +
                                     not_crunched(path("empty")) +
                                     report(path("b.pp"), first.size(), "best", data.size()));
  EXPECT_EQ(read_file(path("a.pp")), data);
  EXPECT_EQ(read_file(path("b.pp")), data);
  EXPECT_EQ(read_file(path("plain.txt")), (Bytes{'h', 'e', 'l', 'l', 'o', '\n'}));
}

TEST_F(LintorTest, TheSameFileTwiceIsPlainTheSecondTime) {
  const Bytes data = pp20_sample_data(Pp20SampleKind::kMixed, 3000, 2);
  const Bytes file = crunch(data);
  write_file(path("a.pp"), file);
  // The first pass replaces a.pp with the decrunched data, which does not begin with the magic.
  // The second pass opens the new content and skips it, so naming a file twice neither damages it
  // nor changes the status.
  EXPECT_EQ(run({path("a.pp"), path("a.pp")}), 0);
  EXPECT_EQ(after_banner(text_),
            report(path("a.pp"), file.size(), "best", data.size()) + not_crunched(path("a.pp")));
  EXPECT_EQ(read_file(path("a.pp")), data);
}

TEST_F(LintorTest, RunsThatStopLeaveLaterFilesAlone) {
  const Bytes data = pp20_sample_data(Pp20SampleKind::kMixed, 3000, 3);
  const Bytes file = crunch(data);
  Bytes unknown_table = file;  // 09 0A 0B 0C
  // Bytes 4 to 7 hold the table. Changing the last two from 0C 0D to 0B 0C gives four plausible
  // widths that are none of the known tables, while the magic, the stream and the trailer stay as
  // they were.
  unknown_table[6] = 0x0B;
  unknown_table[7] = 0x0C;

  struct Case {
    const char* what;
    // An empty vector also stands for the directory and the named pipe, which are made by
    // comparing the case's name further down.
    Bytes middle;  ///< empty: the middle file does not exist
    std::string message;
  };
  const Case cases[] = {
      {"missing file", {}, "\aCannot open file '" + path("b.pp") + "' for reading !\n"},
      {"directory", {}, "\aCannot open file '" + path("b.pp") + "' for reading !\n"},
      {"named pipe", {}, "\aCannot open file '" + path("b.pp") + "' for reading !\n"},
      {"unknown table", unknown_table, not_crunched(path("b.pp"))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each round needs fresh input, because the previous run has decrunched a.pp.
    write_file(path("a.pp"), file);
    // The round before may have left a file, a directory or a pipe under this name. remove_all
    // takes away each of them and does not mind if nothing is there.
    fs::remove_all(path("b.pp"));
    if (!c.middle.empty()) write_file(path("b.pp"), c.middle);
    if (std::string(c.what) == "directory") fs::create_directory(path("b.pp"));
    if (std::string(c.what) == "named pipe") {
      // A blocking open of a pipe for reading waits until somebody opens it for writing, and
      // nobody does here. The tool has to refuse the name without such a wait, or the test would
      // hang.
      ASSERT_EQ(::mkfifo(path("b.pp").c_str(), 0644), 0);
    }
    write_file(path("c.pp"), file);
    // The middle file ends the run: a.pp before it is already converted and stays so, while c.pp
    // after it must still be crunched.
    EXPECT_EQ(run({path("a.pp"), path("b.pp"), path("c.pp")}), 255);
    EXPECT_EQ(after_banner(text_),
              report(path("a.pp"), file.size(), "best", data.size()) + c.message);
    EXPECT_EQ(read_file(path("a.pp")), data);
    if (!c.middle.empty()) {
      EXPECT_EQ(read_file(path("b.pp")), c.middle);
    }
    EXPECT_EQ(read_file(path("c.pp")), file);
  }
}

TEST_F(LintorTest, MalformedFilesAreFileErrorsAndStayAsTheyWere) {
  const Bytes data = pp20_sample_data(Pp20SampleKind::kMixed, 3000, 5);
  const Bytes good = crunch(data);
  // Applies one change to a copy of the good file, so the cases do not build on each other's
  // damage.
  auto with = [&](auto change) {
    Bytes file = good;
    change(file);
    return file;
  };
  struct Case {
    const char* what;
    Bytes file;
    bool reported;  ///< the Input/Output lines come before the error
  };
  // The last four bytes are the trailer: the decrunched length in three bytes, highest first, then
  // the skip count. A length of 3000 is 00 0B B8, so changing f[size - 2] makes it 2999 or 3001.
  // In the 12-byte file the trailer 00 01 00 00 promises 256 bytes with no stream to make them
  // from. In the 8-byte file the trailer is the table 09 0A 0C 0D itself, which reads as length
  // 0x090A0C, or 592396, with a skip count of 13.
  const Case cases[] = {
      {"decrunched length one short", with([](Bytes& f) { f[f.size() - 2] -= 1; }), true},
      {"decrunched length one more", with([](Bytes& f) { f[f.size() - 2] += 1; }), true},
      {"a stream word missing", with([](Bytes& f) { f.erase(f.begin() + 8, f.begin() + 12); }),
       true},
      {"length not a multiple of 4", with([](Bytes& f) { f.insert(f.begin() + 8, 0); }), true},
      {"skip count above 31", with([](Bytes& f) { f.back() = 40; }), true},
      {"12 bytes: no stream word", {'P', 'P', '2', '0', 9, 10, 12, 13, 0, 0, 1, 0}, true},
      {"8 bytes: the table read as trailer", {'P', 'P', '2', '0', 9, 10, 12, 13}, true},
      {"table cut short", {'P', 'P', '2', '0', 9, 10}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(path("bad.pp"), c.file);
    write_file(path("later.pp"), good);
    EXPECT_EQ(run({path("bad.pp"), path("later.pp")}), 255);
    const std::string rest = after_banner(text_);
    // Compared with the flag, so it checks both directions: a reported case must have started
    // decompressing, and the cut-off table must fail before that line. "Done." may not stand
    // between the two lines, since decoding did not succeed.
    EXPECT_TRUE(rest.ends_with("Decompressing. \n\aFile error !\n") == c.reported) << rest;
    EXPECT_TRUE(rest.ends_with("\aFile error !\n")) << rest;
    EXPECT_EQ(read_file(path("bad.pp")), c.file);
    EXPECT_EQ(read_file(path("later.pp")), good);
    // Besides the two inputs nothing may be in the directory, so a failed decoding leaves no
    // temporary file behind.
    EXPECT_EQ(entries(), (std::vector<std::string>{"bad.pp", "later.pp"}));
  }
}

/// The real file services with the first call of `fault` failing, or the
/// nth.
FaultInjectingFiles failing(Fault fault) {
  FaultInjectingFiles files;
  // Faults that are not added leave the other operations to the real file system, so the tool
  // works on real files up to the chosen call.
  files.add_fault(std::move(fault));
  return files;
}

TEST_F(LintorTest, AFailingOperationLeavesTheFileAsItWas) {
  const Bytes data = pp20_sample_data(Pp20SampleKind::kMixed, 4000, 6);
  const Bytes file = crunch(data);
  const std::string file_error = "\aFile error !\n";
  const std::string cannot_write = "\aCannot open file '" + path("a.pp") + "' for writing !\n";
  struct Case {
    const char* what;
    Fault fault;
    std::string message;
  };
  // The steps follow the way the data is put in place: create a temporary file, write it, set its
  // mode, flush, close, rename. Only the failing creation is reported as a file that cannot be
  // opened for writing. The close fault is limited to temporary handles, because the tool closes
  // the input as well and the fault is meant for the new file.
  const Case cases[] = {
      {"create", {.operation = FileOperation::kCreateTemporary}, cannot_write},
      {"write", {.operation = FileOperation::kWrite}, file_error},
      {"short write",
       {.operation = FileOperation::kWrite, .effect = FaultEffect::kShort},
       file_error},
      {"mode", {.operation = FileOperation::kSetMode}, file_error},
      {"flush", {.operation = FileOperation::kFlush}, file_error},
      {"close",
       {.operation = FileOperation::kClose, .handles = HandleKind::kTemporary},
       file_error},
      {"rename", {.operation = FileOperation::kRename}, file_error},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(path("a.pp"), file);
    write_file(path("b.pp"), file);
    FaultInjectingFiles files = failing(c.fault);
    // A file that cannot be written ends the run, so b.pp is not touched although only one call
    // was made to fail.
    EXPECT_EQ(run({path("a.pp"), path("b.pp")}, files), 255);
    // The full report, "Done." included, comes before the error, since the decoding in memory had
    // already succeeded.
    EXPECT_EQ(after_banner(text_),
              report(path("a.pp"), file.size(), "best", data.size()) + c.message);
    // The original survives each of these failures because the new data goes to another file, and
    // only the rename, the last step, puts it under the old name.
    EXPECT_EQ(read_file(path("a.pp")), file);
    EXPECT_EQ(read_file(path("b.pp")), file);
    EXPECT_EQ(entries(), (std::vector<std::string>{"a.pp", "b.pp"}));
  }
}

TEST_F(LintorTest, AFailingReadOrSeekIsAFileError) {
  // The tool reads the magic, the table, the trailer and then the whole
  // file, after seeking to the start, to the end, to 4 bytes before it and
  // to the start again. Only the last read and seek come after the
  // "Input file" and "Output file" lines.
  const Bytes data = pp20_sample_data(Pp20SampleKind::kMixed, 4000, 13);
  const Bytes file = crunch(data);
  // The two lines alone, without "Decompressing.": reading the whole file comes after these lines
  // and before the decoding, so a failure there ends the entry at this point.
  const std::string lines = "Input file  : " + path("a.pp") + " (" + std::to_string(file.size()) +
                            " bytes, best compression, PP20)\nOutput file : " + path("a.pp") +
                            " (4000 bytes)\n";
  struct Case {
    const char* what;
    Fault fault;
    bool reported;  ///< the two lines come before the error
  };
  // nth counts the calls of one operation, starting at 1, and seeks to the end are counted apart
  // from other seeks. The order start, end, trailer, start therefore gives kSeek 1, kSeekEnd 1,
  // kSeek 2, kSeek 3. The trailer has to be read before the "Output file" line because it holds
  // the decrunched length.
  const Case cases[] = {
      {"magic read", {.operation = FileOperation::kRead, .nth = 1}, false},
      {"table read", {.operation = FileOperation::kRead, .nth = 2}, false},
      {"trailer read", {.operation = FileOperation::kRead, .nth = 3}, false},
      {"whole-file read", {.operation = FileOperation::kRead, .nth = 4}, true},
      {"whole file read short",
       {.operation = FileOperation::kRead, .nth = 4, .effect = FaultEffect::kShort},
       true},
      {"seek to the start", {.operation = FileOperation::kSeek, .nth = 1}, false},
      {"seek to the trailer", {.operation = FileOperation::kSeek, .nth = 2}, false},
      {"seek back to the start", {.operation = FileOperation::kSeek, .nth = 3}, true},
      {"seek to the end", {.operation = FileOperation::kSeekEnd, .nth = 1}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(path("a.pp"), file);
    write_file(path("b.pp"), file);
    FaultInjectingFiles files = failing(c.fault);
    EXPECT_EQ(run({path("a.pp"), path("b.pp")}, files), 255);
    EXPECT_EQ(after_banner(text_), (c.reported ? lines : std::string()) + "\aFile error !\n");
    EXPECT_EQ(read_file(path("a.pp")), file);
    EXPECT_EQ(read_file(path("b.pp")), file);
    EXPECT_EQ(entries(), (std::vector<std::string>{"a.pp", "b.pp"}));
  }
}

TEST_F(LintorTest, ARefusedOwnerChangeIsNoFailure) {
  // Only a privileged process can give the file another owner, and only
  // then is the change asked for at all.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the input another owner";
  const Bytes data = pp20_sample_data(Pp20SampleKind::kMixed, 4000, 14);
  write_file(path("a.pp"), crunch(data));
  // Gives the input an owner other than the process, which makes the tool ask for the owner change
  // that is then refused.
  ASSERT_EQ(::chown(path("a.pp").c_str(), 1234, 5678), 0);
  ASSERT_EQ(::chmod(path("a.pp").c_str(), 0640), 0);
  FaultInjectingFiles files = failing({.operation = FileOperation::kSetOwner});
  // Status 0 although the owner could not be set: the data and the permission bits still have to
  // arrive, and the checks below look at both.
  EXPECT_EQ(run({path("a.pp")}, files), 0) << text_;
  EXPECT_EQ(read_file(path("a.pp")), data);
  struct stat st {};
  ASSERT_EQ(::stat(path("a.pp").c_str(), &st), 0);
  // The mask drops the file type and keeps the permission bits with set-user-ID, set-group-ID and
  // sticky.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(entries(), (std::vector<std::string>{"a.pp"}));
}

TEST_F(LintorTest, ASignalWhileWritingRemovesTheTemporaryFile) {
  const Bytes data = pp20_sample_data(Pp20SampleKind::kMixed, 4000, 15);
  const Bytes file = crunch(data);
  const int signals[] = {SIGHUP,  SIGINT,  SIGQUIT,   SIGTERM, SIGUSR1,
                         SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF};
  for (const int signal_number : signals) {
    SCOPED_TRACE(signal_number);
    write_file(path("a.pp"), file);
    // The signal ends the process that receives it, so each one is tried in a child, and the test
    // process goes on to look at the files left behind.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Value-initialized, so both limits are zero and no core file is written. The default action
      // of SIGQUIT is to dump core, which could add a file and slow the test down.
      struct rlimit no_core {};
      ::setrlimit(RLIMIT_CORE, &no_core);
      // Installed in the child only; the test process keeps its own signal handling.
      platform::install_signal_handlers();
      // Every write of the decrunched data is interrupted by the signal, as
      // by a Ctrl-C while a large file is being written.
      FaultInjectingFiles files = failing({.operation = FileOperation::kWrite,
                                           .times = kEveryCall,
                                           .effect = FaultEffect::kPassThrough,
                                           .action = [signal_number] { ::raise(signal_number); }});
      // raise() returns after the handler has run, so a handler that ends the process never lets
      // run_lintor return. The child leaves with _exit in any case: an ordinary return would run
      // the rest of the test and the fixture's destructor, which removes the directory that the
      // parent still checks.
      platform::StringOutput output;
      ::_exit(run_lintor({path("a.pp")}, output, files));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The handler must clean up and then exit by itself. The status is 128 plus the signal's
    // number, as shells report it: 130 for SIGINT, which is 2, and 143 for SIGTERM, which is 15.
    ASSERT_TRUE(WIFEXITED(status)) << "ended by the signal itself, without cleaning up";
    EXPECT_EQ(WEXITSTATUS(status), 128 + signal_number);
    EXPECT_EQ(read_file(path("a.pp")), file);
    EXPECT_EQ(entries(), (std::vector<std::string>{"a.pp"}));
  }
}

TEST_F(LintorTest, NoTemporaryFileStaysRegisteredAfterARun) {
  // A later signal must not remove a file of that name.
  const Bytes data = pp20_sample_data(Pp20SampleKind::kMixed, 4000, 16);
  const Bytes file = crunch(data);
  write_file(path("a.pp"), file);
  write_file(path("b.pp"), file);
  EXPECT_EQ(run({path("a.pp")}), 0);
  // After a successful run the temporary file has been renamed to a.pp, so its old name must be
  // off the list the signal handlers work from.
  EXPECT_TRUE(platform::registered_temporary_files().empty());
  // The same check on the failure path: a flush that fails comes after the temporary file was
  // created, so its name has to be taken off the list along with the file.
  FaultInjectingFiles files = failing({.operation = FileOperation::kFlush});
  EXPECT_EQ(run({path("b.pp")}, files), 255);
  EXPECT_TRUE(platform::registered_temporary_files().empty());
}

TEST_F(LintorTest, LackOfMemorySkipsTheFileAndEndsWithStatus1) {
  const Bytes data = pp20_sample_data(Pp20SampleKind::kMixed, 4000, 7);
  const Bytes file = crunch(data);
  write_file(path("a.pp"), file);
  write_file(path("b.pp"), file);
  // Only the first allocation fails. It belongs to a.pp, so b.pp gets its memory and is converted
  // in the same run.
  FaultInjectingFiles files = failing({.operation = FileOperation::kAllocate});
  // Status 1 sets a skipped file apart from the errors that stop a run with 255. The later success
  // with b.pp does not bring it back to 0.
  EXPECT_EQ(run({path("a.pp"), path("b.pp")}, files), 1);
  const std::string lines_a = "Input file  : " + path("a.pp") + " (" + std::to_string(file.size()) +
                              " bytes, best compression, PP20)\nOutput file : " + path("a.pp") +
                              " (4000 bytes)\n";
  // The entry of a.pp has no "Decompressing." line, because the buffer is asked for before the
  // decoding starts, and the size it needs is known by the time the two lines are printed.
  EXPECT_EQ(after_banner(text_), lines_a + "\aNot enough memory !\n" +
                                     report(path("b.pp"), file.size(), "best", data.size()));
  EXPECT_EQ(read_file(path("a.pp")), file);
  EXPECT_EQ(read_file(path("b.pp")), data);
}

TEST_F(LintorTest, AnAllocationThatFailsAnywhereSkipsTheFileWithTheMemoryEntry) {
  // An allocation failing inside the file services (std::bad_alloc, as from
  // a name that cannot grow): the file's entry is the memory message, the
  // file stays as it was with no temporary file beside it, and the run
  // goes on with status 1.
  const Bytes data = pp20_sample_data(Pp20SampleKind::kMixed, 4000, 20);
  const Bytes file = crunch(data);
  const std::string lines_a = "Input file  : " + path("a.pp") + " (" + std::to_string(file.size()) +
                              " bytes, best compression, PP20)\nOutput file : " + path("a.pp") +
                              " (4000 bytes)\n";
  // Serves as the action of a fault, so the exception comes out of the middle of a file operation
  // instead of an error result.
  auto throws = [] { throw std::bad_alloc(); };
  struct Case {
    const char* what;
    FileOperation operation;
    std::string before;  ///< a.pp's lines before the memory entry
  };
  // The lines before the memory entry show how far the file got. Finding the end comes before the
  // size is known, so nothing is printed yet. The other three come after the decoding, so the
  // entry is complete up to "Done." and is still followed by the memory message.
  const Case cases[] = {
      {"finding the end", FileOperation::kSeekEnd, ""},
      {"creating the temporary file", FileOperation::kCreateTemporary,
       lines_a + "Decompressing. \nDone.\n"},
      {"writing the temporary file", FileOperation::kWrite, lines_a + "Decompressing. \nDone.\n"},
      {"renaming it", FileOperation::kRename, lines_a + "Decompressing. \nDone.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(path("a.pp"), file);
    write_file(path("b.pp"), file);
    // kPassThrough injects no error of its own; the thrown exception is what disturbs the call.
    // The fault strikes once, so b.pp goes through the same operation normally.
    FaultInjectingFiles files =
        failing({.operation = c.operation, .effect = FaultEffect::kPassThrough, .action = throws});
    EXPECT_EQ(run({path("a.pp"), path("b.pp")}, files), 1);
    EXPECT_EQ(after_banner(text_), c.before + "\aNot enough memory !\n" +
                                       report(path("b.pp"), file.size(), "best", data.size()));
    EXPECT_EQ(read_file(path("a.pp")), file);
    EXPECT_EQ(read_file(path("b.pp")), data);
    EXPECT_EQ(entries(), (std::vector<std::string>{"a.pp", "b.pp"}));
    EXPECT_TRUE(platform::registered_temporary_files().empty());
    // An exception leaves the normal path, so handles and memory blocks have to be given back
    // while it unwinds. Both counts include the successful run over b.pp.
    EXPECT_EQ(files.open_handles(), 0u);
    EXPECT_EQ(files.blocks_held(), 0);
  }
}

TEST_F(LintorTest, ALinkStaysAndItsTargetIsReplaced) {
  const Bytes data = pp20_sample_data(Pp20SampleKind::kMixed, 4000, 8);
  const Bytes file = crunch(data);
  fs::create_directory(path("sub"));
  write_file(path("target.pp"), file);
  // The target is relative to the folder that holds the link, not to the current directory. A tool
  // that resolved "../target.pp" from anywhere else would miss the file.
  fs::create_symlink("../target.pp", path("sub/link.pp"));
  EXPECT_EQ(run({path("sub/link.pp")}), 0) << text_;
  // A rename onto the link's own path would put a regular file in its place. The tool has to
  // follow the link and rename onto the target.
  EXPECT_TRUE(fs::is_symlink(path("sub/link.pp")));
  EXPECT_EQ(fs::read_symlink(path("sub/link.pp")), "../target.pp");
  EXPECT_EQ(read_file(path("target.pp")), data);
  // entries() lists the top level only, so this shows that no temporary file was left beside the
  // target.
  EXPECT_EQ(entries(), (std::vector<std::string>{"sub", "target.pp"}));
}

TEST_F(LintorTest, LinkChainsThatDoNotEndCannotBeOpenedAndStay) {
  const Bytes file = crunch(pp20_sample_data(Pp20SampleKind::kMixed, 4000, 18));
  write_file(path("later.pp"), file);
  // One link that points to itself and two that point to each other. Opening any of them fails,
  // since the system gives up on a chain that does not end.
  fs::create_symlink("self.pp", path("self.pp"));
  fs::create_symlink("b.pp", path("a.pp"));
  fs::create_symlink("a.pp", path("b.pp"));
  for (const char* name : {"self.pp", "a.pp"}) {
    SCOPED_TRACE(name);
    // Such a link is treated like a missing file: the run stops with 255 and later.pp stays
    // crunched.
    EXPECT_EQ(run({path(name), path("later.pp")}), 255);
    EXPECT_EQ(after_banner(text_), "\aCannot open file '" + path(name) + "' for reading !\n");
    EXPECT_EQ(read_file(path("later.pp")), file);
  }
  EXPECT_EQ(fs::read_symlink(path("self.pp")), "self.pp");
  EXPECT_EQ(fs::read_symlink(path("a.pp")), "b.pp");
  EXPECT_EQ(fs::read_symlink(path("b.pp")), "a.pp");
  EXPECT_EQ(entries(), (std::vector<std::string>{"a.pp", "b.pp", "later.pp", "self.pp"}));
}

TEST_F(LintorTest, AHardLinkedFileIsReplacedUnderTheNameGivenOnly) {
  // The decrunched data is a new file: the other name still holds the
  // crunched one, as the manual page says.
  const Bytes data = pp20_sample_data(Pp20SampleKind::kMixed, 4000, 23);
  const Bytes file = crunch(data);
  write_file(path("a.pp"), file);
  // Both names now lead to the same file. The rename changes only the entry a.pp, so b.pp keeps
  // the old content; writing into the file in place would have changed both.
  ASSERT_EQ(::link(path("a.pp").c_str(), path("b.pp").c_str()), 0);
  EXPECT_EQ(run({path("a.pp")}), 0) << text_;
  EXPECT_EQ(read_file(path("a.pp")), data);
  EXPECT_EQ(read_file(path("b.pp")), file);
}

TEST_F(LintorTest, PermissionBitsAndOwnerAreKept) {
  const Bytes data = pp20_sample_data(Pp20SampleKind::kMixed, 4000, 9);
  const Bytes file = crunch(data);
  // 0444 has no write permission even for the owner, and 04711 carries the set-user-ID bit, which
  // a change of owner or a later write can clear. The tool therefore has to set the mode after
  // those steps for the comparison below to hold.
  for (const mode_t mode : {0600, 0640, 0755, 0444, 04711}) {
    write_file(path("a.pp"), file);
    const bool root = ::geteuid() == 0;
    if (root) {
      // The owner is changed before the mode is set, because chown may clear the set-user-ID bit
      // that the 04711 case needs.
      ASSERT_EQ(::chown(path("a.pp").c_str(), 1234, 5678), 0);
    }
    ASSERT_EQ(::chmod(path("a.pp").c_str(), mode), 0);
    // The test is for the owner's write bit, 0200. Of the five modes only 0444 lacks it, so an
    // ordinary user skips that one and root runs them all.
    if (!root && (mode & 0200) == 0) continue;  // others may not replace it
    EXPECT_EQ(run({path("a.pp")}), 0) << text_;
    struct stat st {};
    ASSERT_EQ(::stat(path("a.pp").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode);
    if (root) {
      EXPECT_EQ(st.st_uid, 1234u);
      EXPECT_EQ(st.st_gid, 5678u);
    }
    EXPECT_EQ(read_file(path("a.pp")), data);
  }
}

TEST_F(LintorTest, RealPowerPackerFiles) {
  const std::string folder = std::string(KORVEN_SAMPLE_DIR) + "/pp20/";
  const char* names[] = {"DS9station.16cols.pp", "mod.chip1.pp", "mod.chip2.pp"};
  for (const char* name : names) {
    if (!fs::exists(folder + name)) GTEST_SKIP() << "no sample files in " << folder;
    const Bytes crunched = read_file(folder + name);
    write_file(path(name), crunched);
    ASSERT_EQ(run({path(name)}), 0) << text_;
    const Bytes plain = read_file(path(name));
    // The trailer of the crunched file names the length. The assertion is fatal so that the fixed
    // offsets below are not used on data of the wrong size.
    ASSERT_EQ(plain.size(), pp20::pp20_decrunched_length(crunched));
    if (std::string(name).starts_with("DS9")) {
      // An IFF file starts with "FORM" and a length of four bytes, so the kind of content stands
      // at offset 8; "ILBM" is a picture.
      EXPECT_EQ(std::string(plain.begin(), plain.begin() + 4), "FORM");
      EXPECT_EQ(std::string(plain.begin() + 8, plain.begin() + 12), "ILBM");
    } else {
      // In a module with 31 samples the tag stands at 1080: a title of 20 bytes, 31 sample headers
      // of 30 bytes, 2 bytes for length and restart, and 128 positions, which makes 20 + 930 + 2 +
      // 128.
      EXPECT_EQ(std::string(plain.begin() + 1080, plain.begin() + 1084), "M.K.");
    }
    // The loaders' driver gives the same bytes (every sample fits 64 KB).
    auto memory = std::make_unique<std::array<uint8_t, 65536>>();
    // This driver works in place: the crunched file goes to the start of the 64 KB, and the
    // decrunched bytes are found at the start afterwards.
    std::copy(crunched.begin(), crunched.end(), memory->begin());
    ASSERT_EQ(tunes::decrunch_in_memory(*memory, static_cast<uint32_t>(crunched.size())),
              plain.size());
    EXPECT_TRUE(std::equal(plain.begin(), plain.end(), memory->begin())) << name;
  }
}

/// The verdicts of both drivers on one file: lintor's decoding of the
/// stream and the converter's loader driver, with their bytes.
struct DriverVerdicts {
  bool tool = false;
  bool converter = false;
  // Stays false when either driver refuses the file, so it means something only once both have
  // accepted.
  bool same_bytes = false;
};

// Gives each driver its own copy of the file, since both decode inside the memory they are handed.
// The file must fit 64 KB for the converter's side, while the buffer for lintor is sized from the
// length that the trailer claims, which may be a corrupted one.
DriverVerdicts judge_with_both_drivers(const Bytes& file) {
  DriverVerdicts verdicts;
  const uint32_t length = pp20::pp20_decrunched_length(file);
  std::vector<uint8_t> buffer(lintor_buffer_size(file.size(), length));
  std::copy(file.begin(), file.end(), buffer.begin());
  const auto tool = lintor_decode(buffer, file.size(), length);
  auto memory = std::make_unique<std::array<uint8_t, 65536>>();
  std::copy(file.begin(), file.end(), memory->begin());
  const auto converter = tunes::decrunch_in_memory(*memory, static_cast<uint32_t>(file.size()));
  verdicts.tool = tool.has_value();
  verdicts.converter = converter.has_value();
  // The order of the conditions matters: neither result is read unless both exist, and the lengths
  // are compared before the bytes. std::equal takes its length from lintor's result, so without
  // that check a longer result could carry it past the 64 KB.
  verdicts.same_bytes = tool && converter && *converter == tool->size() &&
                        std::equal(tool->begin(), tool->end(), memory->begin());
  return verdicts;
}

TEST(LintorDecode, AcceptsExactlyTheStreamsTheConverterAccepts) {
  // Corrupted files, some still well-formed (a flipped literal bit), most
  // not: both drivers must give the same verdict and the same bytes. The
  // flips reach every byte from the table on (bytes 4 to 7 give the offset
  // widths), so a table lintor does not know is among them.
  const Bytes data = pp20_sample_data(Pp20SampleKind::kMixed, 6000, 12);
  const Bytes good = crunch(data);
  // A fixed seed makes the same sequence of flips in each run, so the trial number in a failure
  // message is enough to find the file again.
  std::mt19937 random(3);
  int accepted = 0;
  int table_flips_judged = 0;
  for (int trial = 0; trial < 4000; ++trial) {
    Bytes file = good;
    // Every fourth trial flips a bit of the table, the others one of the
    // stream.
    const size_t at = trial % 4 == 0 ? 4 + random() % 4 : 8 + random() % (file.size() - 8);
    // One bit, chosen by a shift of 0 to 7, is inverted, so the file differs from the good one in
    // each trial. The position is 4 to 7 for a table trial, and 8 up to the last byte otherwise,
    // which takes in the trailer with its length and skip count.
    file[at] ^= static_cast<uint8_t>(1u << (random() % 8));
    const DriverVerdicts verdicts = judge_with_both_drivers(file);
    // The drivers must agree on refusals as well. The assertion is fatal, since a disagreement
    // would likely repeat over many of the 4000 trials.
    ASSERT_EQ(verdicts.tool, verdicts.converter) << trial;
    if (verdicts.tool) {
      ++accepted;
      EXPECT_TRUE(verdicts.same_bytes) << trial;
    }
    if (at < 8) ++table_flips_judged;
  }
  // Without any accepted file the comparison of the bytes would never have run, and the test would
  // pass without having looked at them.
  EXPECT_GT(accepted, 0);
  // Every fourth of the 4000 trials, starting with trial 0, flips a bit of the table, which makes
  // exactly 1000.
  EXPECT_EQ(table_flips_judged, 1000);
}

TEST(LintorDecode, AStreamWithAnUnknownTablePlaysInTheConverterAndLintorRefusesIt) {
  // The converter uses the table as found; lintor knows the five tables
  // PowerPacker writes. A well-formed stream crunched with another table:
  // the drivers agree on the stream, the programs differ on the file.
  const Bytes data = pp20_sample_data(Pp20SampleKind::kMixed, 6000, 24);
  struct Case {
    uint32_t table;
    bool known;
  };
  // 0x090A0C0E differs from the "best" table in its last width only, so a check of the first three
  // widths would let it pass.
  const Case cases[] = {
      {0x090A0C0D, true},  {0x09090909, true},  {0x090A0B0C, false},
      {0x0A0B0C0D, false}, {0x08080808, false}, {0x090A0C0E, false},
  };
  const test_support::TemporaryFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.table);
    const Bytes file = crunch(data, c.table);
    // This goes to the decoders directly and passes over lintor's check of the table, which is why
    // both verdicts are expected to be true even in the unknown cases.
    const DriverVerdicts verdicts = judge_with_both_drivers(file);
    EXPECT_TRUE(verdicts.tool);
    EXPECT_TRUE(verdicts.converter) << "the converter plays any table";
    EXPECT_TRUE(verdicts.same_bytes);

    folder.write("t.pp", file);
    platform::FileSystem files;
    platform::StringOutput output;
    const int status = run_lintor({folder.path("t.pp")}, output, files);
    // An unknown table gets the message for plain files but the status 255, and the file keeps its
    // crunched content.
    EXPECT_EQ(status, c.known ? 0 : 255) << output.text();
    if (c.known) {
      EXPECT_EQ(folder.read("t.pp"), data);
    } else {
      EXPECT_TRUE(output.text().ends_with(not_crunched(folder.path("t.pp")))) << output.text();
      EXPECT_EQ(folder.read("t.pp"), file);
    }
  }
}

/// Runs the built program; its standard output and exit status.
/// The real file services with standard output sent to a file of the
/// test's.
class CapturedOutputFiles : public test_support::FaultInjectingFiles {
 public:
  // O_TRUNC empties a file left under this name, so what it holds afterwards comes from this
  // object alone.
  explicit CapturedOutputFiles(const std::string& path)
      : captured_(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)) {}
  ~CapturedOutputFiles() override { ::close(captured_); }
  // The object owns the descriptor and closes it in its destructor. A copy would close the same
  // number a second time, so copying is ruled out.
  CapturedOutputFiles(const CapturedOutputFiles&) = delete;
  CapturedOutputFiles& operator=(const CapturedOutputFiles&) = delete;
  // The one service that is replaced. The tool writes its data through the handle it gets here, so
  // a test can read the data back from the file and still add faults to the writes.
  platform::FileHandle standard_output() override { return captured_; }

 private:
  int captured_;
};

TEST_F(LintorTest, StandardOutputAndANewFileLeaveTheInputAsItWas) {
  const Bytes data = pp20_sample_data(Pp20SampleKind::kMixed, 30000, 7);
  const Bytes file = crunch(data);
  write_file(path("in.pp"), file);
  ::chmod(path("in.pp").c_str(), 0640);
  const std::string report_start = "Input file  : " + path("in.pp") + " (" +
                                   std::to_string(file.size()) +
                                   " bytes, best compression, PP20)\n";

  // --stdout: the data on standard output, every message on standard error.
  {
    CapturedOutputFiles files(path("captured"));
    platform::StringOutput output;
    platform::StringOutput errors;
    EXPECT_EQ(run_lintor({"--stdout", path("in.pp")}, output, errors, files), 0);
    // Nothing may go to the message output in this mode, because in the program that is the stream
    // which carries the data. The name "-" in the report stands for standard output.
    EXPECT_EQ(output.text(), "");
    EXPECT_EQ(after_banner(errors.text()), report_start + "Output file : - (" +
                                               std::to_string(data.size()) +
                                               " bytes)\nDecompressing. \nDone.\n");
  }
  EXPECT_EQ(read_file(path("captured")), data);
  EXPECT_EQ(read_file(path("in.pp")), file);

  // --output, with its value after '=' or as the next argument: a new file
  // with the input's permission bits, through a temporary file; a file of
  // that name is replaced.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--output=" + path("out.bin"), path("in.pp")},
        std::vector<std::string>{path("in.pp"), "--output", path("out.bin")}}) {
    SCOPED_TRACE(arguments.front());
    platform::FileSystem files;
    platform::StringOutput output;
    platform::StringOutput errors;
    // The second round finds the out.bin of the first one, so it also covers the case where a file
    // of that name exists already.
    EXPECT_EQ(run_lintor(arguments, output, errors, files), 0);
    EXPECT_EQ(errors.text(), "");
    EXPECT_EQ(after_banner(output.text()), report_start + "Output file : " + path("out.bin") +
                                               " (" + std::to_string(data.size()) +
                                               " bytes)\nDecompressing. \nDone.\n");
    EXPECT_EQ(read_file(path("out.bin")), data);
    EXPECT_EQ(read_file(path("in.pp")), file);
    struct stat st {};
    ASSERT_EQ(::stat(path("out.bin").c_str(), &st), 0);
    // The input was set to 0640 above. A newly created file would otherwise get bits that depend
    // on the process's umask.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(entries(), (std::vector<std::string>{"captured", "in.pp", "out.bin"}));
    EXPECT_TRUE(platform::registered_temporary_files().empty());
  }
}

TEST_F(LintorTest, AnOutputThatCannotTakeTheDataStopsTheRun) {
  const Bytes file = crunch(pp20_sample_data(Pp20SampleKind::kMixed, 5000, 3));
  write_file(path("in.pp"), file);
  ASSERT_EQ(::symlink(path("in.pp").c_str(), path("link").c_str()), 0);
  std::filesystem::create_directory(path("dir"));
  struct Case {
    const char* name;
    std::string output;
  };
  const Case cases[] = {
      {"the input itself", path("in.pp")},
      {"a link to the input", path("link")},
      {"a directory", path("dir")},
      {"in a missing directory", path("missing/out")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run({"--output=" + c.output, path("in.pp")}), 255);
    EXPECT_TRUE(text_.ends_with("\aCannot open file '" + c.output + "' for writing !\n")) << text_;
    EXPECT_EQ(read_file(path("in.pp")), file);
    EXPECT_EQ(entries(), (std::vector<std::string>{"dir", "in.pp", "link"}));
  }
  // A file that is not crunched has no data to write elsewhere: its message
  // and status 255, so that a pipe does not take nothing for the data; no
  // file is made and the input stays.
  write_file(path("plain.txt"), {'p', 'l', 'a', 'i', 'n'});
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--stdout", path("plain.txt")},
        std::vector<std::string>{"--output=" + path("out.bin"), path("plain.txt")}}) {
    SCOPED_TRACE(arguments.front());
    CapturedOutputFiles files(path("captured"));
    platform::StringOutput output;
    platform::StringOutput errors;
    EXPECT_EQ(run_lintor(arguments, output, errors, files), 255);
    const std::string& messages = arguments.front() == "--stdout" ? errors.text() : output.text();
    EXPECT_EQ(after_banner(messages), not_crunched(path("plain.txt")));
    EXPECT_EQ(files.changes(), 0) << "nothing written, made or removed";
    EXPECT_FALSE(std::filesystem::exists(path("out.bin")));
    EXPECT_EQ(read_file(path("plain.txt")), (Bytes{'p', 'l', 'a', 'i', 'n'}));
  }
  std::filesystem::remove(path("plain.txt"));
  std::filesystem::remove(path("captured"));
}

TEST_F(LintorTest, EchoedNamesShowTheirControlsAndInvalidBytesEscaped) {
  // Every message that names a file escapes the controls, the bytes that
  // are not UTF-8 and the backslash; a name in UTF-8 is shown as it is.
  const Bytes data = pp20_sample_data(Pp20SampleKind::kMixed, 3000, 9);
  const Bytes file = crunch(data);
  write_file(path("c\\d\x1B.pp"), file);
  write_file(path("p\x07\xFF"), {'p', 'l', 'a', 'i', 'n'});
  write_file(path("H\xC3\xBCls.pp"), file);
  const std::string crunched = path("c\\\\d\\x1B.pp");
  EXPECT_EQ(run({path("H\xC3\xBCls.pp"), path("c\\d\x1B.pp"), path("p\x07\xFF"), path("m\x1B[2J")}),
            255);
  EXPECT_EQ(after_banner(text_), report(path("H\xC3\xBCls.pp"), file.size(), "best", data.size()) +
                                     report(crunched, file.size(), "best", data.size()) +
                                     not_crunched(path("p\\x07\\xFF")) + "\aCannot open file '" +
                                     path("m\\x1B[2J") + "' for reading !\n");
  // --output names its file the same way, also where it cannot be written.
  write_file(path("e.pp"), file);
  EXPECT_EQ(run({path("e.pp"), "--output=" + path("missing\x1B/out")}), 255);
  EXPECT_TRUE(text_.ends_with("Output file : " + path("missing\\x1B/out") +
                              " (3000 bytes)\n\aCannot open file '" + path("missing\\x1B/out") +
                              "' for writing !\n"))
      << text_;
}

TEST_F(LintorTest, AFileAStickyFolderKeepsIsRefusedBeforeTheWork) {
  // A sticky folder (as /tmp) refuses the final rename over a file of
  // someone else's; the file service answers so for `kept`.
  const Bytes data = pp20_sample_data(Pp20SampleKind::kMixed, 4000, 5);
  const Bytes file = crunch(data);
  write_file(path("in.pp"), file);
  write_file(path("kept"), {'k'});
  const std::string refused = "\aCannot open file '" + path("kept") + "' for writing !\n";
  // --output: refused after the two report lines, before the buffer and
  // the decoding.
  {
    FaultInjectingFiles files;
    files.add_fault({.operation = FileOperation::kMayReplace, .times = kEveryCall, .path = "kept"});
    EXPECT_EQ(run({"--output=" + path("kept"), path("in.pp")}, files), 255);
    EXPECT_EQ(after_banner(text_),
              "Input file  : " + path("in.pp") + " (" + std::to_string(file.size()) +
                  " bytes, best compression, PP20)\nOutput file : " + path("kept") +
                  " (4000 bytes)\n" + refused);
    EXPECT_EQ(files.count(FileOperation::kAllocate), 0);
    EXPECT_EQ(files.count(FileOperation::kCreateTemporary), 0);
  }
  // Replacing such a file in place: the same message where the file's own
  // checks stand, after the decoding, instead of a file error at the end.
  write_file(path("kept"), file);
  {
    FaultInjectingFiles files;
    files.add_fault({.operation = FileOperation::kMayReplace, .times = kEveryCall, .path = "kept"});
    EXPECT_EQ(run({path("kept")}, files), 255);
    EXPECT_TRUE(text_.ends_with("Done.\n" + refused)) << text_;
    EXPECT_EQ(files.count(FileOperation::kCreateTemporary), 0);
  }
  EXPECT_EQ(read_file(path("kept")), file);
  EXPECT_EQ(read_file(path("in.pp")), file);
  EXPECT_EQ(entries(), (std::vector<std::string>{"in.pp", "kept"}));
}

/// Text output whose every write fails, as standard output on a full disk
/// or into a pipe whose reader quit.
class FailingOutput final : public platform::TextOutput {
 public:
  void write(std::string_view) override { note_write_error(EPIPE); }
};

const std::string kWriteError = "\aWrite error on standard output !\n";

TEST_F(LintorTest, WhatCannotBeWrittenToStandardOutputStopsTheRun) {
  const Bytes file = crunch(pp20_sample_data(Pp20SampleKind::kMixed, 5000, 3));
  write_file(path("in.pp"), file);
  // The texts of --help and --version: the write error on standard error.
  for (const char* option : {"--help", "--version"}) {
    SCOPED_TRACE(option);
    FailingOutput output;
    platform::StringOutput errors;
    platform::FileSystem files;
    EXPECT_EQ(run_lintor({option}, output, errors, files), 255);
    EXPECT_TRUE(errors.text().ends_with(kWriteError)) << errors.text();
  }
  // The data of --stdout: a write that fails, and a standard output that
  // was closed at the start (found out before the work); the input stays.
  CapturedOutputFiles failing(path("captured"));
  failing.add_fault(
      {.operation = test_support::FileOperation::kWrite, .times = test_support::kEveryCall});
  platform::FileSystem closed(platform::StandardDescriptors{.output_closed = true});
  struct Case {
    const char* name;
    platform::FileSystem& files;
    std::string messages_end;
  };
  const Case cases[] = {
      {"a failing write", failing, "Done.\n" + kWriteError},
      {"a closed standard output", closed, "bytes)\n" + kWriteError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::StringOutput output;
    platform::StringOutput errors;
    EXPECT_EQ(run_lintor({"--stdout", path("in.pp")}, output, errors, c.files), 255);
    EXPECT_EQ(output.text(), "");
    EXPECT_TRUE(errors.text().ends_with(c.messages_end)) << errors.text();
    EXPECT_EQ(read_file(path("in.pp")), file);
  }
}

TEST_F(LintorTest, OptionsHelpVersionAndTheirSyntax) {
  const Bytes file = crunch(pp20_sample_data(Pp20SampleKind::kMixed, 2000, 1));
  write_file(path("a.pp"), file);
  write_file(path("b.pp"), file);
  const std::string syntax = " Syntax: lintor <inputfile(s)>\n";
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
  };
  const Case refused[] = {
      {"--stdout without a file", {"--stdout"}},
      {"--stdout with two files", {"--stdout", path("a.pp"), path("b.pp")}},
      {"--output with two files", {"--output=" + path("o"), path("a.pp"), path("b.pp")}},
      {"--output without its value", {path("a.pp"), "--output"}},
      {"--output= empty", {"--output=", path("a.pp")}},
      {"both destinations", {"--stdout", "--output=" + path("o"), path("a.pp")}},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run(c.arguments), 255);
    EXPECT_EQ(after_banner(text_), syntax);
    EXPECT_EQ(read_file(path("a.pp")), file);
  }
  EXPECT_EQ(entries(), (std::vector<std::string>{"a.pp", "b.pp"}));

  EXPECT_EQ(run({"--help", path("a.pp")}), 0);
  EXPECT_TRUE(after_banner(text_).starts_with(syntax)) << text_;
  EXPECT_NE(text_.find("lintor --stdout <inputfile>"), std::string::npos) << text_;
  EXPECT_NE(text_.find("lintor --output=<outputfile> <inputfile>"), std::string::npos) << text_;
  EXPECT_EQ(read_file(path("a.pp")), file);
  EXPECT_EQ(run({path("a.pp"), "--version"}), 0);
  EXPECT_EQ(text_, "lintor 1.2.0\n");
  EXPECT_EQ(read_file(path("a.pp")), file);

  // Any other argument is a file name, also one that begins with "--".
  write_file(path("--stdouts"), file);
  EXPECT_EQ(run({path("--stdouts")}), 0);
  EXPECT_EQ(read_file(path("--stdouts")), pp20_sample_data(Pp20SampleKind::kMixed, 2000, 1));
}

// Runs the built program through the shell and returns its standard output with its exit status.
// Each argument is put between single quotes, which keeps spaces and other special characters
// intact; an argument must not contain a single quote itself. The status is -1 when the shell
// could not be started or did not exit normally.
std::pair<std::string, int> run_program(const std::vector<std::string>& arguments) {
  std::string command = LINTOR_PATH;
  for (const std::string& argument : arguments) command += " '" + argument + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  std::string text;
  if (pipe == nullptr) return {text, -1};
  std::array<char, 4096> chunk;
  while (const size_t got = std::fread(chunk.data(), 1, chunk.size(), pipe)) {
    text.append(chunk.data(), got);
  }
  // pclose waits for the child and returns its status in the form of waitpid, so it has to be
  // taken apart with the same macros.
  const int status = ::pclose(pipe);
  return {text, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

/// How the built program ended: its standard output, its exit status, and
/// the signal that ended it (0 when it exited).
struct ProgramRun {
  std::string text;
  // Keeps -1 when the program was ended by a signal or never ran, so such an ending cannot be
  // mistaken for an exit status.
  int status = -1;
  int killed_by = 0;
};

/// Runs the built program on `names`, with `child_setup` run in the child
/// before it starts (limits) and no core files.
ProgramRun run_program_with(const std::vector<std::string>& names,
                            const std::function<void()>& child_setup) {
  ProgramRun run;
  int ends[2];
  if (::pipe(ends) != 0) return run;
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(ends[1], STDOUT_FILENO);
    ::close(ends[0]);
    struct rlimit no_core {};
    ::setrlimit(RLIMIT_CORE, &no_core);
    // Runs behind the fork, so limits set here do not bind the test process, and before execv,
    // which keeps resource limits for the program it starts.
    child_setup();
    // argv needs pointers to writable characters, so the names are copied. No name is added after
    // the pointers are taken, which keeps them valid until execv. If execv fails the child leaves
    // with 127, as a shell does.
    std::vector<std::string> copies = names;
    std::vector<char*> argv = {const_cast<char*>(LINTOR_PATH)};
    for (std::string& name : copies) argv.push_back(name.data());
    argv.push_back(nullptr);
    ::execv(LINTOR_PATH, argv.data());
    ::_exit(127);
  }
  ::close(ends[1]);
  // The parent has closed its own writing end above; with that still open, read would wait for
  // more data forever. The output is read to its end before waitpid, because a child blocked on a
  // full pipe would never finish.
  std::array<char, 4096> chunk;
  ssize_t got;
  while ((got = ::read(ends[0], chunk.data(), chunk.size())) > 0) {
    run.text.append(chunk.data(), static_cast<size_t>(got));
  }
  ::close(ends[0]);
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return run;
  if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.killed_by = WTERMSIG(status);
  return run;
}

TEST_F(LintorTest, TheProgramUnderAFileSizeLimit) {
  // `(ulimit -f 20; lintor a.pp)`: the write that crosses the limit fails,
  // which is a file error; the file stays as it was.
  const Bytes data = pp20_sample_data(Pp20SampleKind::kRepetitive, 60000, 17);
  const Bytes file = crunch(data);
  // The crunched file must lie below the limit and the 60000 decrunched bytes above it, so that
  // the failure comes from writing the new data.
  ASSERT_LT(file.size(), 20000u);
  write_file(path("a.pp"), file);
  // Going over this limit raises SIGXFSZ, whose default action ends the process. The program must
  // live through the signal and see the write fail, so that it can remove its temporary file and
  // report the error.
  const ProgramRun run = run_program_with({path("a.pp")}, [] {
    struct rlimit limit {};
    limit.rlim_cur = limit.rlim_max = 20000;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  });
  ASSERT_EQ(run.killed_by, 0) << "ended by the signal itself";
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(after_banner(run.text),
            "Input file  : " + path("a.pp") + " (" + std::to_string(file.size()) +
                " bytes, best compression, PP20)\nOutput file : " + path("a.pp") +
                " (60000 bytes)\nDecompressing. \nDone.\n" + "\aFile error !\n");
  EXPECT_EQ(read_file(path("a.pp")), file);
  EXPECT_EQ(entries(), (std::vector<std::string>{"a.pp"}));
}

TEST_F(LintorTest, TheProgramWithLittleMemoryNeverAborts) {
  // `(ulimit -v N; lintor big.pp small.pp)` for N from the least address
  // space the run fits in down by a megabyte: each file is decrunched or
  // skipped with the memory entry (status 1), or the program cannot even
  // be loaded (127); no abort, no file changed half-way, no temporary file.
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers' shadow memory needs more address space than any such limit";
#endif
  const Bytes big_data = pp20_sample_data(Pp20SampleKind::kRepetitive, 400000, 21);
  const Bytes small_data = pp20_sample_data(Pp20SampleKind::kMixed, 3000, 22);
  const Bytes big = crunch(big_data);
  const Bytes small = crunch(small_data);
  // Writes both files anew for each run, because a run with enough memory has replaced them. The
  // limit is set in kilobytes, as with ulimit -v, and turned into bytes in the child.
  auto run_within = [this, &big, &small](uint64_t kilobytes) {
    write_file(path("big.pp"), big);
    write_file(path("small.pp"), small);
    return run_program_with({path("big.pp"), path("small.pp")}, [kilobytes] {
      struct rlimit limit {};
      limit.rlim_cur = limit.rlim_max = kilobytes * 1024;
      ::setrlimit(RLIMIT_AS, &limit);
    });
  };
  // The two ends of a bisection, in kilobytes: fails is taken to be too small, and converts is
  // tried first below, so it is known to be enough.
  uint64_t fails = 512;
  uint64_t converts = uint64_t{1024} * 1024;
  if (run_within(converts).status != 0) GTEST_SKIP() << "no run within 1 GB of address space";
  // Halves the gap until it is at most 16 KB. From 512 and 1048576 the first middle is 524544, and
  // 16 runs of the program are enough. The assignment in the loop moves converts down after a
  // success and fails up after anything else, so converts remains a limit that has worked.
  while (converts - fails > 16) {
    const uint64_t middle = (fails + converts) / 2;
    (run_within(middle).status == 0 ? converts : fails) = middle;
  }
  int memory_endings = 0;
  // Goes down from the smallest limit found in steps of 8 KB for one megabyte, which makes 128
  // runs. This is the range where allocations begin to fail at different places in the program.
  for (uint64_t kilobytes = converts; kilobytes + 1024 > converts; kilobytes -= 8) {
    SCOPED_TRACE(testing::Message() << "within " << kilobytes << " KB");
    const ProgramRun run = run_within(kilobytes);
    EXPECT_EQ(run.killed_by, 0) << run.text;
    EXPECT_TRUE(run.status == 0 || run.status == 1 || run.status == 127) << run.text;
    if (run.status == 1) {
      EXPECT_TRUE(run.text.find("\aNot enough memory !\n") != std::string::npos) << run.text;
      ++memory_endings;
    }
    const Bytes now_big = read_file(path("big.pp"));
    // Either the old content or the complete new one is accepted, since a file may have been
    // converted before the memory ran out for the other one. A mixture or a shortened file would
    // show that it was not replaced in one step.
    EXPECT_TRUE(now_big == big || now_big == big_data);
    const Bytes now_small = read_file(path("small.pp"));
    EXPECT_TRUE(now_small == small || now_small == small_data);
    EXPECT_EQ(entries(), (std::vector<std::string>{"big.pp", "small.pp"}));
  }
  // At least one run must have ended with the memory message. If all of them had converted the
  // files or failed to load, the handling under test would not have been reached.
  EXPECT_GT(memory_endings, 0) << "the limits below " << converts << " KB";
}

/// Runs the built program on `arguments` with its standard streams as
/// process::start takes them (process::kClosed: closed); its status and
/// what it wrote to standard error (`err` -1: captured).
std::pair<int, std::string> run_program_streams(const std::vector<std::string>& arguments,
                                                const std::string& scratch, int in, int out,
                                                int err = -1) {
  const std::string captured = scratch + "/errors";
  const int err_file =
      err == -1 ? ::open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644) : err;
  const int status = process::wait(process::start(LINTOR_PATH, arguments, in, out, err_file));
  if (err != -1) return {status, ""};
  ::close(err_file);
  const Bytes bytes = read_file(captured);
  fs::remove(captured);
  return {status, std::string(bytes.begin(), bytes.end())};
}

TEST_F(LintorTest, TheProgramWithClosedOrFailingStandardStreams) {
  const Bytes data = pp20_sample_data(Pp20SampleKind::kMixed, 6000, 12);
  const Bytes file = crunch(data);
  const test_support::TemporaryFolder scratch;
  // Each standard descriptor closed in turn: the file is the data, as with
  // all three open; a temporary file that took descriptor 1 used to get
  // the report lines too.
  for (int descriptor = 0; descriptor < 3; ++descriptor) {
    SCOPED_TRACE("descriptor " + std::to_string(descriptor) + " closed");
    for (const bool elsewhere : {false, true}) {
      SCOPED_TRACE(elsewhere ? "--output" : "in place");
      write_file(path("a.pp"), file);
      fs::remove(path("out"));
      std::vector<std::string> arguments = {path("a.pp")};
      if (elsewhere) arguments.push_back("--output=" + path("out"));
      const auto [status, errors] = run_program_streams(
          arguments, scratch.path(), descriptor == 0 ? process::kClosed : -1,
          descriptor == 1 ? process::kClosed : -1, descriptor == 2 ? process::kClosed : -1);
      EXPECT_EQ(status, 0) << errors;
      EXPECT_EQ(read_file(path(elsewhere ? "out" : "a.pp")), data);
    }
  }
  // What is meant for standard output and cannot be written: the write
  // error, status 255; the crunched file stays.
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  write_file(path("a.pp"), file);
  const std::vector<std::string> runs[] = {{"--stdout", path("a.pp")}, {"--help"}, {"--version"}};
  for (const char* where : {"closed", "/dev/full", "a pipe whose reader quit"}) {
    SCOPED_TRACE(where);
    for (const std::vector<std::string>& arguments : runs) {
      SCOPED_TRACE(arguments.front());
      int out = process::kClosed;
      if (std::string(where) == "/dev/full") out = ::open("/dev/full", O_WRONLY);
      if (where[0] == 'a') {
        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        ::close(ends[0]);
        out = ends[1];
      }
      const auto [status, errors] = run_program_streams(arguments, scratch.path(), -1, out);
      if (out >= 0) ::close(out);
      EXPECT_EQ(status, 255);
      EXPECT_TRUE(errors.ends_with(kWriteError)) << errors;
      EXPECT_EQ(read_file(path("a.pp")), file);
    }
  }
}

TEST_F(LintorTest, TheProgram) {
  const Bytes data = pp20_sample_data(Pp20SampleKind::kMixed, 6000, 10);
  const Bytes file = crunch(data);

  auto [syntax, syntax_status] = run_program({});
  EXPECT_EQ(syntax_status, 255);
  EXPECT_EQ(after_banner(syntax), " Syntax: lintor <inputfile(s)>\n");

  write_file(path("a.pp"), file);
  write_file(path("plain"), {'x', 'y', 'z', 'w', '\n'});
  write_file(path("c.pp"), file);
  write_file(path("d.pp"), file);
  // One run that meets each kind of entry: a.pp is converted, is plain when named again, and the
  // missing file ends the run before d.pp, which therefore stays crunched for the runs below.
  auto [text, status] = run_program(
      {path("a.pp"), path("plain"), path("a.pp"), path("c.pp"), path("missing"), path("d.pp")});
  EXPECT_EQ(status, 255);
  EXPECT_EQ(after_banner(text), report(path("a.pp"), file.size(), "best", data.size()) +
                                    not_crunched(path("plain")) + not_crunched(path("a.pp")) +
                                    report(path("c.pp"), file.size(), "best", data.size()) +
                                    "\aCannot open file '" + path("missing") + "' for reading !\n");
  EXPECT_EQ(read_file(path("a.pp")), data);
  EXPECT_EQ(read_file(path("c.pp")), data);
  EXPECT_EQ(read_file(path("d.pp")), file);

  Bytes unknown = file;
  // Makes the same unknown table as above, 09 0A 0B 0C, to see that the built program returns 255
  // for it and stops before d.pp.
  unknown[6] = 0x0B;
  unknown[7] = 0x0C;
  write_file(path("u.pp"), unknown);
  auto [refused, refused_status] = run_program({path("u.pp"), path("d.pp")});
  EXPECT_EQ(refused_status, 255);
  EXPECT_EQ(after_banner(refused), not_crunched(path("u.pp")));
  EXPECT_EQ(read_file(path("d.pp")), file);

  // d.pp came through two stopped runs unchanged, so it can be converted here, which also shows
  // status 0 from the program itself.
  auto [done, done_status] = run_program({path("d.pp")});
  EXPECT_EQ(done_status, 0);
  EXPECT_EQ(read_file(path("d.pp")), data);

  // Through a real pipe: the data alone on standard output.
  write_file(path("e.pp"), file);
  // cat makes standard output a real pipe, on which no seeking is possible, and the messages on
  // standard error are thrown away.
  const std::string command = std::string(LINTOR_PATH) + " --stdout '" + path("e.pp") +
                              "' 2>/dev/null | cat > '" + path("piped") + "'";
  // The shell returns the status of the last command in the pipeline, which is cat. How lintor did
  // is seen from the bytes in the file "piped".
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(read_file(path("piped")), data);
  EXPECT_EQ(read_file(path("e.pp")), file);
}

}  // namespace

}  // namespace decruncher

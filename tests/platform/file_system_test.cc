// The POSIX file services on a real file system: what they report of
// files and links, link chains that end, dangle or loop, temporary files
// and their names, short reads and writes, modes and owners, names at the
// length limit, sticky folders, the folder listing, and whole files read
// through the services.
#include "platform/file_system.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/memory.h"
#include "tests/platform/unprivileged.h"
#include "tests/support/fault_injecting_files.h"
#include "tests/support/temporary_folder.h"

namespace platform {

namespace {

using test_support::TemporaryFolder;

/// The folder's path with every link resolved, as realpath gives it (the
/// system's temporary folder may itself be reached through a link).
std::string real(const TemporaryFolder& folder) {
  // Given a null buffer, realpath allocates the result with malloc, so it has to be freed here. On
  // failure it gives null, which becomes an empty path, and free accepts the null as well.
  char* resolved = ::realpath(folder.path().c_str(), nullptr);
  std::string path = resolved != nullptr ? resolved : "";
  std::free(resolved);
  return path;
}

// One FileInfo is filled again by successive lookups, so the checks after a lookup speak of the
// latest path.
TEST(FileInfo, FilesFoldersPipesAndLinksAsTheSystemHasThem) {
  const TemporaryFolder folder;
  folder.write("file", "12345");
  // The mode is set outright because the umask would otherwise shape it. The comparison with 0640
  // below also shows that the mode carries no file type bits: the raw st_mode of this file would
  // be 0100640.
  ASSERT_EQ(::chmod(folder.path("file").c_str(), 0640), 0);
  ASSERT_EQ(::mkdir(folder.path("folder").c_str(), 0755), 0);
  ASSERT_EQ(::mkfifo(folder.path("pipe").c_str(), 0600), 0);
  ASSERT_EQ(::symlink("file", folder.path("link").c_str()), 0);
  ASSERT_EQ(::symlink("nothing", folder.path("dangling").c_str()), 0);
  FileSystem files;

  FileInfo info;
  ASSERT_TRUE(files.file_info(folder.path("file"), info));
  EXPECT_TRUE(info.is_regular);
  EXPECT_FALSE(info.is_directory || info.is_symlink || info.is_fifo);
  EXPECT_EQ(info.size, 5u);
  EXPECT_EQ(info.mode, 0640u);
  EXPECT_EQ(info.owner, ::geteuid());
  // Kept as a copy because info is overwritten by the lookups that follow. Its device and inode
  // later tell whether a link led to this same file.
  const FileInfo file = info;

  ASSERT_TRUE(files.file_info(folder.path("folder"), info));
  EXPECT_TRUE(info.is_directory);
  ASSERT_TRUE(files.file_info(folder.path("pipe"), info));
  EXPECT_TRUE(info.is_fifo);
  EXPECT_FALSE(info.is_regular);

  // file_info follows a link to its file; link_info tells the link itself.
  ASSERT_TRUE(files.file_info(folder.path("link"), info));
  EXPECT_TRUE(info.is_regular);
  EXPECT_FALSE(info.is_symlink);
  // Device and inode together identify a file, so equal pairs mean that the lookup through the
  // link reached the file itself and not something that merely looks like it.
  EXPECT_EQ(info.device, file.device);
  EXPECT_EQ(info.inode, file.inode);
  ASSERT_TRUE(files.link_info(folder.path("link"), info));
  EXPECT_TRUE(info.is_symlink);
  EXPECT_NE(info.inode, file.inode);

  // The link exists but its target does not: following it fails, while looking at the link itself
  // succeeds. For a missing name both fail.
  EXPECT_FALSE(files.file_info(folder.path("dangling"), info));
  EXPECT_TRUE(files.link_info(folder.path("dangling"), info));
  EXPECT_FALSE(files.file_info(folder.path("missing"), info));
  EXPECT_FALSE(files.link_info(folder.path("missing"), info));
}

TEST(ResolveLinks, ChainsEndAtTheirFileOrAtTheNameItWouldHave) {
  // sub/a -> b (relative to sub), sub/b -> ../c, c -> <absolute>/file;
  // sub/d -> ../e -> missing (relative to the folder).
  const TemporaryFolder folder;
  const std::string root = real(folder);
  // An empty root would turn the target of c into "/file", outside the test's folder, and every
  // expectation built on root would be wrong.
  ASSERT_FALSE(root.empty());
  folder.write("file", "x");
  ASSERT_EQ(::mkdir(folder.path("sub").c_str(), 0755), 0);
  ASSERT_EQ(::symlink("b", folder.path("sub/a").c_str()), 0);
  ASSERT_EQ(::symlink("../c", folder.path("sub/b").c_str()), 0);
  ASSERT_EQ(::symlink((root + "/file").c_str(), folder.path("c").c_str()), 0);
  ASSERT_EQ(::symlink("../e", folder.path("sub/d").c_str()), 0);
  ASSERT_EQ(::symlink("missing.wav", folder.path("e").c_str()), 0);
  FileSystem files;
  struct Case {
    const char* name;
    std::string resolved;
  };
  // Two kinds of answer are expected. A chain that reaches a file gives the real path, built on
  // root. A dangling one is pieced together by name: sub/d reads "../e" from sub, giving sub/../e,
  // and that link's "missing.wav" is then read from sub/.., giving sub/../missing.wav with the
  // dots left in.
  const Case cases[] = {
      {"sub/a", root + "/file"},
      {"sub/b", root + "/file"},
      {"c", root + "/file"},
      {"file", root + "/file"},
      // Dangling: the name that creating the file would give, each link
      // read relative to its own folder.
      {"sub/d", folder.path("sub/../missing.wav")},
      {"e", folder.path("missing.wav")},
  };
  for (const Case& c : cases) {
    std::string resolved;
    ASSERT_TRUE(files.resolve_links(folder.path(c.name), resolved)) << c.name;
    EXPECT_EQ(resolved, c.resolved) << c.name;
  }
  // A plain name that does not exist is no chain at all.
  std::string resolved;
  // The false answer separates a missing plain name from a dangling link, which succeeds with the
  // name its target would have.
  EXPECT_FALSE(files.resolve_links(folder.path("nothing"), resolved));
}

TEST(ResolveLinks, ChainsThatDoNotEndAreRefused) {
  const TemporaryFolder folder;
  // Three shapes of endless chain: a link to itself, two links to each other, and a link that
  // enters such a loop from outside without being part of it.
  ASSERT_EQ(::symlink("self", folder.path("self").c_str()), 0);
  ASSERT_EQ(::symlink("two", folder.path("one").c_str()), 0);
  ASSERT_EQ(::symlink("one", folder.path("two").c_str()), 0);
  ASSERT_EQ(::symlink("one", folder.path("into_loop").c_str()), 0);
  // A long chain that ends: 30 links to a file, and 30 to no file yet.
  folder.write("end", "x");
  // Builds long0 -> long1 -> ... -> long29 -> end, and dangle0 to dangle29 in the same way with
  // "gone" at the end. A link may be made before its target exists, so the chains can be laid from
  // the front. Thirty links stay below the 40 that Linux follows in one lookup, so a refusal here
  // would mean that a long chain was taken for a loop.
  for (int i = 0; i < 30; ++i) {
    const std::string next = i == 29 ? "end" : "long" + std::to_string(i + 1);
    ASSERT_EQ(::symlink(next.c_str(), folder.path("long" + std::to_string(i)).c_str()), 0);
    const std::string next_missing = i == 29 ? "gone" : "dangle" + std::to_string(i + 1);
    ASSERT_EQ(::symlink(next_missing.c_str(), folder.path("dangle" + std::to_string(i)).c_str()),
              0);
  }
  FileSystem files;
  std::string resolved;
  for (const char* name : {"self", "one", "two", "into_loop"}) {
    EXPECT_FALSE(files.resolve_links(folder.path(name), resolved)) << name;
  }
  EXPECT_TRUE(files.resolve_links(folder.path("long0"), resolved));
  // The ending chain is compared with the real path, the dangling one below with the folder's path
  // as it was given, as in the test above.
  EXPECT_EQ(resolved, real(folder) + "/end");
  EXPECT_TRUE(files.resolve_links(folder.path("dangle0"), resolved));
  EXPECT_EQ(resolved, folder.path("gone"));
  // The links themselves are untouched.
  char target[16] = {};
  // readlink writes no terminating zero. The zeroed buffer and the size reduced by one leave one
  // in place for the string comparison below. The 4 is the length of "self".
  ASSERT_EQ(::readlink(folder.path("self").c_str(), target, sizeof target - 1), 4);
  EXPECT_STREQ(target, "self");
}

TEST(CreateTemporary, ANewFileBesideItsTargetWithANameOfItsOwn) {
  const TemporaryFolder folder;
  ASSERT_EQ(::mkdir(folder.path("sub").c_str(), 0755), 0);
  folder.write("sub/out.wav", "old");
  // The umask belongs to the whole process, so the old one is kept and put back after the loop.
  // With 027 the expected mode is 0666 & ~027 = 0640.
  const mode_t old_umask = ::umask(027);
  FileSystem files;
  // A set drops duplicates, so 200 entries at the end prove 200 different names. The files stay in
  // the folder meanwhile, so that later names have to avoid the earlier ones.
  std::set<std::string> names;
  for (int i = 0; i < 200; ++i) {
    std::string name;
    const FileHandle file = files.create_temporary(folder.path("sub/out.wav"), name);
    ASSERT_NE(file, kNoFile) << i;
    // In the target's folder, hidden, the target's name inside.
    EXPECT_EQ(name.rfind(folder.path("sub/.out.wav."), 0), 0u) << name;
    EXPECT_TRUE(name.ends_with(".tmp")) << name;
    // Eight characters vary between the prefix and the four of ".tmp". For out.wav the last part
    // is 9 + 8 + 4 = 21 characters long.
    EXPECT_EQ(name.size(), folder.path("sub/.out.wav.").size() + 8 + 4) << name;
    FileInfo info;
    ASSERT_TRUE(files.handle_info(file, info));
    EXPECT_EQ(info.size, 0u) << "a new file, never one that was there";
    EXPECT_EQ(info.mode, 0640u) << "0666 less the umask";
    EXPECT_TRUE(files.close(file));
    names.insert(name);
  }
  ::umask(old_umask);
  EXPECT_EQ(names.size(), 200u) << "every name is new";
  // The 200 temporary files and out.wav itself. A smaller count would mean that a file had been
  // reused or replaced.
  EXPECT_EQ(test_support::folder_names(folder.path("sub")).size(), 201u);
  EXPECT_EQ(folder.read("sub/out.wav"), (std::vector<uint8_t>{'o', 'l', 'd'}));

  // A folder that does not exist: no file and no name.
  std::string name = "stale";
  // The name starts out as "stale" to show that a failure clears it, so a caller cannot go on to
  // remove or rename some earlier file by mistake.
  EXPECT_EQ(files.create_temporary(folder.path("missing/out.wav"), name), kNoFile);
  EXPECT_EQ(name, "");
}

TEST(CreateTemporary, NamesAtTheLengthLimitGetATemporaryFileThatFits) {
  const TemporaryFolder folder;
  FileSystem files;
  const uint64_t limit = files.name_limit(folder.path());
  ASSERT_EQ(limit, 255u) << "a file system with 255-byte names";
  // The temporary form adds 14 bytes: two dots, eight varying characters and ".tmp". A 200-byte
  // name becomes 214 and fits, but 255 would become 269, so it must be shortened. The pair 200 and
  // 201 stands on either side of the length up to which the name is checked below.
  for (const size_t length : {size_t{200}, size_t{201}, size_t{255}}) {
    const std::string target = folder.path(std::string(length, 'n'));
    std::string name;
    const FileHandle file = files.create_temporary(target, name);
    ASSERT_NE(file, kNoFile) << length;
    files.close(file);
    // Cuts off the folder, because the limit applies to a single name and not to the whole path.
    const std::string part = name.substr(name.find_last_of('/') + 1);
    EXPECT_LE(part.size(), limit) << length;
    // At least the first 200 bytes of the target's name must survive, or the whole name if it is
    // no longer than that. The leading dot accounts for the extra 1.
    EXPECT_EQ(part.substr(0, 1 + std::min<size_t>(length, 200)),
              "." + std::string(std::min<size_t>(length, 200), 'n'))
        << length;
    EXPECT_TRUE(files.remove(name));
  }
  EXPECT_EQ(files.name_limit(folder.path("missing")), 0u) << "no folder, no limit to tell";
}

// Reads and writes answer with a byte count, 0 at the end of the file and -1 on failure, so a
// short count is no error. In the size-limit part, 1500 bytes against a limit of 1000 give 1000
// and then -1. SIGXFSZ is ignored there because its default action would end the process before
// write could report anything.
TEST(ReadAndWrite, ShortReadsAtTheEndAndShortWritesAtALimit) {
  const TemporaryFolder folder;
  folder.write("ten", "0123456789");
  FileSystem files;
  const FileHandle in = files.open_read(folder.path("ten"));
  ASSERT_NE(in, kNoFile);
  char buffer[32] = {};
  // The position moves with the reads: 4 of the 10 bytes go here, so the next read finds 6
  // although it asks for 32.
  EXPECT_EQ(files.read(in, buffer, 4), 4);
  EXPECT_EQ(files.read(in, buffer, sizeof buffer), 6) << "short at the end of the file";
  EXPECT_EQ(std::string(buffer, 6), "456789");
  EXPECT_EQ(files.read(in, buffer, sizeof buffer), 0);
  EXPECT_EQ(files.seek_end(in), 10);
  // The offset counts from the start of the file, so 8 leaves two of the ten bytes. It also brings
  // the position back from the end, where seek_end was asked for the size.
  EXPECT_TRUE(files.seek(in, 8));
  EXPECT_EQ(files.read(in, buffer, sizeof buffer), 2);
  // This offset is 2^63, one more than a signed 64-bit file offset can hold. It must be refused,
  // since a plain conversion would make it negative.
  EXPECT_FALSE(files.seek(in, uint64_t{LLONG_MAX} + 1));
  EXPECT_EQ(files.write(in, "x", 1), -1) << "a file opened for reading";
  EXPECT_TRUE(files.close(in));
  EXPECT_EQ(files.open_read(folder.path("missing")), kNoFile);

  // A file-size limit: the write that crosses it stores what fits and
  // reports that count; the next one fails.
  EXPECT_EXIT(
      {
        ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit {};
        limit.rlim_cur = limit.rlim_max = 1000;
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) std::_Exit(2);
        FileSystem own;
        std::string name;
        const FileHandle out = own.create_temporary(folder.path("limited"), name);
        const std::string bytes(1500, 'x');
        const int64_t first = own.write(out, bytes.data(), bytes.size());
        const int64_t second = own.write(out, bytes.data(), bytes.size());
        std::_Exit(first == 1000 && second == -1 ? 3 : 4);
      },
      ::testing::ExitedWithCode(3), "");

  // A full device, and a pipe whose reader is gone.
  const FileHandle full = files.open_write_existing("/dev/full");
  // Where the device does not exist the check is passed over. Where it does, opening succeeds and
  // the write fails for want of space.
  if (full != kNoFile) {
    EXPECT_EQ(files.write(full, "abc", 3), -1);
    files.close(full);
  }
  // A child process runs this, so the ignored SIGPIPE does not reach the other tests. Unless
  // ignored, the signal would kill the writer before it saw the -1. Exit code 3 means the expected
  // result, 4 another result and 2 a failed setup.
  EXPECT_EXIT(
      {
        ::signal(SIGPIPE, SIG_IGN);
        int ends[2];
        if (::pipe(ends) != 0) std::_Exit(2);
        ::close(ends[0]);
        FileSystem own;
        std::_Exit(own.write(ends[1], "abc", 3) == -1 ? 3 : 4);
      },
      ::testing::ExitedWithCode(3), "");
}

TEST(OpenWriteExisting, KeepsTheContentsAndNeverWaitsForAReader) {
  const TemporaryFolder folder;
  folder.write("file", "keep");
  FileSystem files;
  const FileHandle file = files.open_write_existing(folder.path("file"));
  ASSERT_NE(file, kNoFile);
  files.close(file);
  // The file was opened and closed without a write, so any change would come from the opening
  // itself, such as truncation.
  EXPECT_EQ(folder.read("file"), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
  EXPECT_EQ(files.open_write_existing(folder.path("missing")), kNoFile);
  // Shows that the failed open of "missing" did not create it.
  EXPECT_EQ(test_support::folder_names(folder.path()), std::vector<std::string>{"file"});

  ASSERT_EQ(::mkfifo(folder.path("pipe").c_str(), 0600), 0);
  // An ordinary open of a pipe for writing waits until a reader comes, which would hang the test
  // here. The open must fail instead.
  EXPECT_EQ(files.open_write_existing(folder.path("pipe")), kNoFile) << "no reader: at once";
  // Opened non-blocking, because a plain open for reading would in turn wait for a writer. With
  // this end open, the same call as before now succeeds.
  const int reader = ::open(folder.path("pipe").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const FileHandle pipe = files.open_write_existing(folder.path("pipe"));
  ASSERT_NE(pipe, kNoFile);
  // Writes wait as usual again (the handle is not left non-blocking).
  EXPECT_EQ(::fcntl(pipe, F_GETFL) & O_NONBLOCK, 0);
  // Two bytes fit in the pipe's buffer, so this write finishes although nothing is read from the
  // other end.
  EXPECT_EQ(files.write(pipe, "ab", 2), 2);
  files.close(pipe);
  ::close(reader);
}

TEST(ModesAndOwners, SetOnTheOpenFile) {
  const TemporaryFolder folder;
  FileSystem files;
  std::string name;
  const FileHandle file = files.create_temporary(folder.path("out"), name);
  ASSERT_NE(file, kNoFile);
  FileInfo info;
  // The last two modes carry the set-user-ID and set-group-ID bits, so set_mode and handle_info
  // must pass on more than the nine permission bits. After 0444 the mode can still be changed,
  // since that depends on owning the file and not on its write permission.
  for (const uint32_t mode : {0600u, 0444u, 04751u, 02755u}) {
    ASSERT_TRUE(files.set_mode(file, mode)) << mode;
    ASSERT_TRUE(files.handle_info(file, info));
    EXPECT_EQ(info.mode, mode);
  }
  if (::geteuid() == 0) {
    // Giving a file to another user takes root, hence the condition. Owner and group are different
    // numbers, so a mix-up of the two would show.
    ASSERT_TRUE(files.set_owner(file, 1234, 5678));
    ASSERT_TRUE(files.handle_info(file, info));
    EXPECT_EQ(info.owner, 1234u);
    EXPECT_EQ(info.group, 5678u);
  }
  files.close(file);

  // An ordinary user may not give a file away.
  if (::geteuid() == 0) {
    // A folder made by root would not let the ordinary user create "mine" in it, so it is handed
    // over first.
    ASSERT_EQ(::chown(folder.path().c_str(), unprivileged::kUser, unprivileged::kGroup), 0);
  }
  // The function's result says which step went wrong: 1 for creating, 2 for a change of owner that
  // was wrongly allowed, 3 for an owner that is not the user's own, 4 for closing. Zero means that
  // each step went as expected.
  const int status = unprivileged::run([&folder] {
    FileSystem own;
    std::string own_name;
    const FileHandle made = own.create_temporary(folder.path("mine"), own_name);
    if (made == kNoFile) return 1;
    if (own.set_owner(made, 0, 0)) return 2;
    FileInfo made_info;
    if (!own.handle_info(made, made_info) || made_info.owner != ::geteuid()) return 3;
    return own.close(made) ? 0 : 4;
  });
  if (status == unprivileged::kNoDrop) GTEST_SKIP() << "cannot run as an ordinary user here";
  EXPECT_EQ(status, 0);
}

TEST(MayReplace, AStickyFolderRefusesTheRenameOverSomeoneElsesFile) {
  const TemporaryFolder folder;
  FileSystem files;
  // With no file at the name there is nothing to protect. This check comes before the root
  // condition, so it runs for ordinary users too.
  EXPECT_TRUE(files.may_replace(folder.path("missing")));
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make files of other users";
  // sticky/: root's, mode 1777, with a file of another user, one of the
  // ordinary user's and one of root's; open/: the same without the bit;
  // own/: the ordinary user's sticky folder.
  for (const char* sub : {"sticky", "open", "own"}) {
    // The wide modes are set by chmod further down, because the umask would take bits away from a
    // mode given to mkdir.
    ASSERT_EQ(::mkdir(folder.path(sub).c_str(), 0755), 0);
    for (const char* name : {"theirs", "mine"}) {
      const std::string path = folder.path(std::string(sub) + "/" + name);
      test_support::write_file(path, "x");
      // The same number serves as user and group. What matters for the sticky rule is the user.
      const uid_t owner = std::string(name) == "mine" ? unprivileged::kUser : 1234;
      ASSERT_EQ(::chown(path.c_str(), owner, owner), 0);
    }
  }
  // In a folder with the sticky bit, a name may be replaced by the file's owner, the folder's
  // owner or root, even though the folder is writable for everyone.
  ASSERT_EQ(::chmod(folder.path("sticky").c_str(), 01777), 0);
  ASSERT_EQ(::chmod(folder.path("open").c_str(), 0777), 0);
  ASSERT_EQ(::chown(folder.path("own").c_str(), unprivileged::kUser, unprivileged::kGroup), 0);
  ASSERT_EQ(::chmod(folder.path("own").c_str(), 01777), 0);
  // The ordinary user must be able to pass through the outer folder to reach the three inside it.
  ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
  EXPECT_TRUE(files.may_replace(folder.path("sticky/theirs"))) << "root may";

  const int status = unprivileged::run([&folder] {
    FileSystem own;
    // Each wrong answer sets a bit of its own, so one status can name several: 5 would mean that
    // sticky/theirs was allowed and open/theirs refused. A temporary file that cannot be made ends
    // the run at once with 32.
    int wrong = 0;
    if (own.may_replace(folder.path("sticky/theirs"))) wrong |= 1;
    if (!own.may_replace(folder.path("sticky/mine"))) wrong |= 2;
    if (!own.may_replace(folder.path("open/theirs"))) wrong |= 4;
    if (!own.may_replace(folder.path("own/theirs"))) wrong |= 8;
    if (!own.may_replace(folder.path("sticky/missing"))) wrong |= 16;
    // What the answers foretell: the rename itself.
    std::string name;
    // Creating a file here works, since the folder is writable for everyone. It is the rename over
    // the other user's file that must fail, and the temporary file, being the user's own, can then
    // be removed.
    const FileHandle made = own.create_temporary(folder.path("sticky/theirs"), name);
    if (made == kNoFile) return 32;
    own.close(made);
    if (own.rename(name, folder.path("sticky/theirs"))) wrong |= 64;
    own.remove(name);
    return wrong;
  });
  if (status == unprivileged::kNoDrop) GTEST_SKIP() << "cannot run as an ordinary user here";
  EXPECT_EQ(status, 0);
}

TEST(RenameAndRemove, ReplaceANameAndTakeItAway) {
  const TemporaryFolder folder;
  folder.write("old", "old");
  folder.write("new", "new");
  FileSystem files;
  FileInfo new_info;
  // The inode is noted before the rename. Finding it again under "old" shows that the file itself
  // moved and was not copied.
  ASSERT_TRUE(files.file_info(folder.path("new"), new_info));
  EXPECT_TRUE(files.rename(folder.path("new"), folder.path("old")));
  FileInfo info;
  ASSERT_TRUE(files.file_info(folder.path("old"), info));
  EXPECT_EQ(info.inode, new_info.inode);
  EXPECT_EQ(folder.read("old"), (std::vector<uint8_t>{'n', 'e', 'w'}));
  // The source name is gone after the first rename, so the same call now fails.
  EXPECT_FALSE(files.rename(folder.path("new"), folder.path("old")));
  EXPECT_TRUE(files.remove(folder.path("old")));
  EXPECT_FALSE(files.remove(folder.path("old")));
  EXPECT_TRUE(folder.names().empty());
}

TEST(ListDirectory, EveryNameInByteOrder) {
  const TemporaryFolder folder;
  // Upper and lower case, a hidden name and a non-ASCII one, written in an order that is not the
  // expected one, so that unsorted or case-blind listings would show.
  for (const char* name : {"b", "B", ".hidden", "a.sid", "A.SID", "\xC3\xA9"}) {
    folder.write(name, "x");
  }
  ASSERT_EQ(::mkdir(folder.path("dir").c_str(), 0755), 0);
  FileSystem files;
  std::vector<std::string> names = {"stale"};
  ASSERT_TRUE(files.list_directory(folder.path(), names));
  // The first bytes run 2E, 41, 42, 61, 62, 64, C3. The last stands at the end only if bytes
  // compare as unsigned. The "." and ".." entries are left out, and so is the "stale" entry that
  // was there before.
  EXPECT_EQ(names,
            (std::vector<std::string>{".hidden", "A.SID", "B", "a.sid", "b", "dir", "\xC3\xA9"}));
  EXPECT_FALSE(files.list_directory(folder.path("missing"), names));
  // A failed listing empties the vector, so names from an earlier folder are not taken for its
  // contents.
  EXPECT_TRUE(names.empty());
}

TEST(DirectoryOf, TheFolderPartOfAPath) {
  struct Case {
    const char* path;
    const char* directory;
  };
  // A path without a slash lies in ".", and a file directly under the root keeps "/" instead of an
  // empty folder. Doubled leading slashes shrink to one, and a backslash is an ordinary character
  // of the name.
  const Case cases[] = {
      {"out.wav", "."},   {"sub/out.wav", "sub"}, {"/out.wav", "/"},
      {"//out.wav", "/"}, {"/a/b/c", "/a/b"},     {"a\\b", "."},
  };
  for (const Case& c : cases) EXPECT_EQ(directory_of(c.path), c.directory) << c.path;
}

TEST(MemoryService, BlocksComeAndGo) {
  // Declared before the blocks and so destroyed after them.
  MemoryService memory;
  MemoryBlock block(memory, 1000);
  ASSERT_TRUE(block);
  EXPECT_EQ(block.size(), 1000u);
  // Moving hands the block over: the source tests false afterwards and the target true. An early
  // reset then leaves the target empty with size 0.
  MemoryBlock moved = std::move(block);
  EXPECT_FALSE(block);  // NOLINT(bugprone-use-after-move): moved-from is empty by design
  EXPECT_TRUE(moved);
  moved.reset();
  EXPECT_FALSE(moved);
  EXPECT_EQ(moved.size(), 0u);
  const MemoryObject<std::array<uint8_t, 4096>> zeros(memory);
  ASSERT_TRUE(zeros);
  // The object's bytes must read as zero without having been written. The assertion ends the test
  // at the first other byte instead of reporting thousands.
  for (const uint8_t byte : *zeros) ASSERT_EQ(byte, 0);
}

// A whole file read through the services: a regular file up to the size
// given, read to its end; no folder, pipe or missing file, nothing larger
// (by the size looked up, or by the bytes a read brings when the file has
// grown), and nothing when a read or the close fails.
TEST(ReadWholeFile, RegularFilesUpToTheirLimit) {
  const TemporaryFolder folder;
  folder.write("five", "12345");
  folder.write("empty", "");
  ASSERT_EQ(::mkdir(folder.path("folder").c_str(), 0755), 0);
  // A plain open of this pipe for reading would wait for a writer that does not come, so
  // read_whole_file has to turn it down without such a wait.
  ASSERT_EQ(::mkfifo(folder.path("pipe").c_str(), 0600), 0);
  struct Case {
    const char* name;
    std::string file;
    uint64_t largest;
    std::optional<test_support::Fault> fault;
    std::optional<std::string> expected;
  };
  using test_support::FileOperation;
  // An expected empty string differs from nullopt: the empty file is read successfully even with a
  // limit of 0. The five-byte file is tried at 5, which is allowed, and at 4, which is not.
  const Case cases[] = {
      {"a file at its limit", "five", 5, std::nullopt, "12345"},
      {"an empty file", "empty", 0, std::nullopt, ""},
      {"one byte beyond the limit", "five", 4, std::nullopt, std::nullopt},
      {"a folder", "folder", 1000, std::nullopt, std::nullopt},
      {"a pipe", "pipe", 1000, std::nullopt, std::nullopt},
      {"no such file", "none", 1000, std::nullopt, std::nullopt},
      {"a read that fails", "five", 5, test_support::Fault{.operation = FileOperation::kRead},
       std::nullopt},
      {"a close that fails", "five", 5, test_support::Fault{.operation = FileOperation::kClose},
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Made anew for each case, so a fault or a handle from one case does not carry over into the
    // next.
    test_support::FaultInjectingFiles files;
    if (c.fault) files.add_fault(*c.fault);
    FileInfo identity;
    EXPECT_EQ(read_whole_file(files, folder.path(c.file), c.largest, &identity), c.expected);
    // Holds for the failing cases too: no handle may stay open after a refused file, a failed read
    // or a failed close.
    EXPECT_EQ(files.open_handles(), 0u);
    if (c.expected) {
      FileInfo info;
      ASSERT_TRUE(files.file_info(folder.path(c.file), info));
      // The identity handed back must be that of the file read, as a separate lookup by name finds
      // it.
      EXPECT_EQ(identity.inode, info.inode);
      EXPECT_EQ(identity.device, info.device);
    }
  }

  // A file that grew after its size was looked up: the bytes read count.
  test_support::FaultInjectingFiles files;
  files.file_info_answer = [&](const std::string& path) -> std::optional<FileInfo> {
    FileInfo info;
    info.is_regular = true;
    info.size = 2;  // as it was
    return path == folder.path("five") ? std::optional<FileInfo>(info) : std::nullopt;
  };
  // The size looked up, 2, is within the limit of 4, but the read brings 5 bytes, so the file is
  // refused. With a limit of 5 the whole text comes back, not just the two bytes the lookup
  // promised.
  EXPECT_EQ(read_whole_file(files, folder.path("five"), 4), std::nullopt);
  EXPECT_EQ(read_whole_file(files, folder.path("five"), 5), "12345");
}

}  // namespace

}  // namespace platform

// POSIX implementation of the file services.
#include "platform/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <random>
#include <system_error>

namespace platform {

namespace {

// Puts the file services on POSIX calls, turning each result into a bool, a handle or a byte
// count. The three lookups share one conversion from the system's stat record to FileInfo. Only
// file_info, list_directory, open_read and read store errno for last_error; the other operations
// report bare failure. may_replace and create_temporary both take the directory from directory_of,
// so a new file lies where rename can put it over its target. read_whole_file goes through the
// virtual services, so a derived FileSystem can make its steps fail.
void fill_info(const struct stat& st, FileInfo& info) {
  info.is_regular = S_ISREG(st.st_mode);
  info.is_directory = S_ISDIR(st.st_mode);
  info.is_symlink = S_ISLNK(st.st_mode);
  info.is_fifo = S_ISFIFO(st.st_mode);
  info.size = static_cast<uint64_t>(st.st_size);
  info.mode = static_cast<uint32_t>(st.st_mode & 07777);
  info.owner = st.st_uid;
  info.group = st.st_gid;
  info.device = static_cast<uint64_t>(st.st_dev);
  info.inode = static_cast<uint64_t>(st.st_ino);
}

}  // namespace

bool FileSystem::file_info(const std::string& path, FileInfo& info) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    set_last_error(errno);
    return false;
  }
  fill_info(st, info);
  return true;
}

bool FileSystem::link_info(const std::string& path, FileInfo& info) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return false;
  fill_info(st, info);
  return true;
}

bool FileSystem::handle_info(FileHandle file, FileInfo& info) {
  struct stat st {};
  if (::fstat(file, &st) != 0) return false;
  fill_info(st, info);
  return true;
}

bool FileSystem::list_directory(const std::string& directory, std::vector<std::string>& names) {
  // Cleared first, so a directory that cannot be opened leaves an empty list and not an earlier
  // one.
  names.clear();
  DIR* dir = ::opendir(directory.c_str());
  if (dir == nullptr) {
    set_last_error(errno);
    return false;
  }
  while (const struct dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  // readdir promises no order. Strings compare as unsigned bytes: "Z" comes before "a", and bytes
  // above 0x7F come last.
  std::sort(names.begin(), names.end());
  return true;
}

bool FileSystem::resolve_links(const std::string& path, std::string& resolved) {
  // With a null buffer realpath allocates the result itself, hence the free below.
  char* real = ::realpath(path.c_str(), nullptr);
  if (real != nullptr) {
    resolved = real;
    std::free(real);
    return true;
  }
  if (errno != ENOENT) return false;
  // A link whose final target does not exist yet: follow the chain by hand
  // to the name that creating the file would give.
  std::string current = path;
  for (int depth = 0; depth < 40; ++depth) {
    struct stat st {};
    if (::lstat(current.c_str(), &st) != 0) {
      // Missing at depth 0 means that `path` itself does not exist, so there is no link to follow.
      // Missing later means that a link led here, and this name is the answer.
      if (errno != ENOENT || depth == 0) return false;
      resolved = current;
      return true;
    }
    if (!S_ISLNK(st.st_mode)) return false;  // exists after all: realpath's answer stands
    std::string target(static_cast<size_t>(PATH_MAX), '\0');
    const ssize_t length = ::readlink(current.c_str(), target.data(), target.size());
    // readlink adds no terminating zero and cuts a long target silently, so a completely filled
    // buffer counts as cut.
    if (length <= 0 || static_cast<size_t>(length) >= target.size()) return false;
    target.resize(static_cast<size_t>(length));
    if (target[0] != '/') {
      const size_t slash = current.find_last_of('/');
      // A relative target counts from the link's own directory: "dir/out" pointing to "sub/a.wav"
      // gives "dir/sub/a.wav".
      if (slash != std::string::npos) target.insert(0, current, 0, slash + 1);
    }
    current = target;
  }
  return false;  // a loop
}

uint64_t FileSystem::name_limit(const std::string& directory) {
  const long limit = ::pathconf(directory.c_str(), _PC_NAME_MAX);
  return limit > 0 ? static_cast<uint64_t>(limit) : 0;
}

bool FileSystem::may_replace(const std::string& path) {
  struct stat entry {};
  struct stat directory {};
  // lstat, because a rename replaces a link itself and not what it points to. Where a lookup fails
  // the answer is true, and the rename is left to report the trouble.
  if (::lstat(path.c_str(), &entry) != 0) return true;
  if (::stat(directory_of(path).c_str(), &directory) != 0) return true;
  if ((directory.st_mode & S_ISVTX) == 0) return true;
  // The privilege that overrides the sticky bit (CAP_FOWNER) is taken to
  // go with user 0.
  const uid_t user = ::geteuid();
  return user == 0 || user == entry.st_uid || user == directory.st_uid;
}

FileHandle FileSystem::open_read(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    set_last_error(errno);
    return kNoFile;
  }
  return fd;
}

int64_t FileSystem::read(FileHandle file, void* buffer, size_t count) {
  auto* bytes = static_cast<unsigned char*>(buffer);
  size_t done = 0;
  while (done < count) {
    // A pipe may deliver less than asked: for 100 bytes it can give 60, then 40. An error after
    // the 60 returns -1, although the position has already moved.
    const ssize_t got = ::read(file, bytes + done, count - done);
    if (got < 0) {
      if (errno == EINTR) continue;
      set_last_error(errno);
      return -1;
    }
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return static_cast<int64_t>(done);
}

bool FileSystem::seek(FileHandle file, uint64_t offset) {
  // A larger offset would turn negative in the signed off_t.
  if (offset > static_cast<uint64_t>(LLONG_MAX)) return false;
  return ::lseek(file, static_cast<off_t>(offset), SEEK_SET) >= 0;
}

int64_t FileSystem::seek_end(FileHandle file) {
  // The position stays at the end, so a caller that wants to read must seek back first.
  const off_t end = ::lseek(file, 0, SEEK_END);
  return end < 0 ? -1 : static_cast<int64_t>(end);
}

FileHandle FileSystem::create_temporary(const std::string& target, std::string& temporary_path) {
  const std::string directory = directory_of(target);
  // directory_of gives "/" for the root, which already ends in a slash. "out/a.wav" leads to
  // "out/.a.wav.", eight random characters and ".tmp"; a bare "a.wav" starts with "./.".
  const std::string prefix = (directory == "/" ? std::string("/") : directory + "/") + ".";
  std::string base = target.substr(
      target.find_last_of('/') == std::string::npos ? 0 : target.find_last_of('/') + 1);
  // The dot and the 13-character tail must not push a name that is itself
  // within the 255-byte limit of a file name beyond it.
  constexpr size_t kLongestBase = 200;
  if (base.size() > kLongestBase) base.resize(kLongestBase);
  std::random_device seed;
  std::mt19937 random(seed());
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string suffix;
    // sizeof counts the terminating zero, so one less leaves the 36 letters and digits.
    for (int i = 0; i < 8; ++i) suffix += kLetters[random() % (sizeof kLetters - 1)];
    // The name is in place before the file exists, so that no file is
    // ever made whose name the caller does not get (an allocation that
    // failed after the open would leave one behind).
    temporary_path = prefix;
    temporary_path += base;
    temporary_path += '.';
    temporary_path += suffix;
    temporary_path += ".tmp";
    // O_EXCL refuses a name that exists, even as a dangling link, so no other file is opened by
    // accident.
    const int fd = ::open(temporary_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return fd;
    // Only a taken name or an interrupted call is worth another name; a missing directory, say,
    // would fail the same way each time.
    if (errno != EEXIST && errno != EINTR) break;
  }
  temporary_path.clear();
  return kNoFile;
}

FileHandle FileSystem::open_write_existing(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return kNoFile;
  // Non-blocking only for the open itself; writes wait as usual.
  const int flags = ::fcntl(fd, F_GETFL);
  // Left on, the flag would make a write to a full pipe fail with EAGAIN, which write treats as an
  // error.
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
    ::close(fd);
    return kNoFile;
  }
  return fd;
}

FileHandle FileSystem::open_stream(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd < 0 ? kNoFile : fd;
}

FileHandle FileSystem::standard_input() {
  return standard_.input_closed ? kNoFile : STDIN_FILENO;
}

FileHandle FileSystem::standard_output() {
  return standard_.output_closed ? kNoFile : STDOUT_FILENO;
}

int64_t FileSystem::write(FileHandle file, const void* buffer, size_t count) {
  const auto* bytes = static_cast<const unsigned char*>(buffer);
  size_t done = 0;
  while (done < count) {
    const ssize_t put = ::write(file, bytes + done, count - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      // An error after some bytes went out gives the short count: 60 of 100 written before the
      // disk is full returns 60. Callers must therefore compare the result with `count`, not just
      // test for -1.
      return done > 0 ? static_cast<int64_t>(done) : -1;
    }
    if (put == 0) break;
    done += static_cast<size_t>(put);
  }
  return static_cast<int64_t>(done);
}

bool FileSystem::flush_to_disk(FileHandle file) {
  return ::fsync(file) == 0;
}

bool FileSystem::set_mode(FileHandle file, uint32_t mode) {
  // Unlike the mode given to open, this one is not reduced by the umask.
  return ::fchmod(file, static_cast<mode_t>(mode & 07777)) == 0;
}

// A change of owner can clear the set-user-ID and set-group-ID bits, so a caller that needs both
// sets the mode afterwards.
bool FileSystem::set_owner(FileHandle file, uint32_t owner, uint32_t group) {
  return ::fchown(file, static_cast<uid_t>(owner), static_cast<gid_t>(group)) == 0;
}

bool FileSystem::close(FileHandle file) {
  return ::close(file) == 0;
}

bool FileSystem::rename(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0;
}

bool FileSystem::remove(const std::string& path) {
  return ::unlink(path.c_str()) == 0;
}

std::string system_error_text(int error_number) {
  return std::generic_category().message(error_number);
}

std::optional<std::string> read_whole_file(FileSystem& files, const std::string& path,
                                           uint64_t largest, FileInfo* identity) {
  FileInfo info;
  // Tested before the open, since opening a named pipe could wait for a writer.
  if (!files.file_info(path, info) || !info.is_regular || info.size > largest) {
    return std::nullopt;
  }
  const FileHandle file = files.open_read(path);
  if (file == kNoFile) return std::nullopt;
  // Taken from the open handle, so it describes the file actually read even if `path` was renamed
  // over since the lookup.
  if (identity != nullptr && !files.handle_info(file, *identity)) *identity = info;
  std::string text;
  char chunk[65536];
  bool ok = true;
  while (true) {
    const int64_t got = files.read(file, chunk, sizeof chunk);
    // Catches a file that grew after the lookup. With `largest` 100000, chunks of 65536 and 40000
    // bytes make 105536 and are refused; exactly 100000 passes. The sign is tested first, so -1
    // never reaches the unsigned sum.
    if (got < 0 || text.size() + static_cast<uint64_t>(got) > largest) {
      ok = false;
      break;
    }
    if (got == 0) break;
    text.append(chunk, static_cast<size_t>(got));
  }
  if (!files.close(file)) ok = false;
  if (!ok) return std::nullopt;
  return text;
}

std::string directory_of(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  // Without this case "/a.wav" would give an empty string.
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace platform

// File and memory services of both programs: the only door to the file
// system. Everything above this layer names files and asks for bytes; the
// real implementation speaks POSIX, and tests derive from it to make any
// single operation fail (a write, a flush, a rename, an allocation), which
// permissions cannot do for a process that runs as root.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/memory.h"
#include "platform/standard_descriptors.h"

namespace platform {

/// What the system knows of a file.
struct FileInfo {
  bool is_regular = false;
  bool is_directory = false;
  bool is_symlink = false;  ///< only from link_info
  bool is_fifo = false;     ///< a named pipe: cannot seek, and opening it may wait
  uint64_t size = 0;
  uint32_t mode = 0;  ///< permission bits (07777)
  uint32_t owner = 0;
  uint32_t group = 0;
  uint64_t device = 0;  ///< device and inode identify a file
  uint64_t inode = 0;
};

/// An open file; kNoFile when an open failed.
using FileHandle = int;
inline constexpr FileHandle kNoFile = -1;

/// The file services, together with the memory service (allocate and
/// release), so that one test double can make any of them fail.
class FileSystem : public MemoryService {
 public:
  FileSystem() = default;
  /// The services of a program whose standard descriptors were found as
  /// `standard` says: a closed one is no stream to read or write.
  explicit FileSystem(const StandardDescriptors& standard) : standard_(standard) {}

  // --- looking files up ---
  /// Information on the file `path` names, following symbolic links. False
  /// when there is no such file.
  virtual bool file_info(const std::string& path, FileInfo& info);
  /// The same for the link itself when `path` is a symbolic link.
  virtual bool link_info(const std::string& path, FileInfo& info);
  /// Information on an open file.
  virtual bool handle_info(FileHandle file, FileInfo& info);
  /// Names of the entries of `directory` ("." and ".." left out), in byte
  /// order. False when the directory cannot be read.
  virtual bool list_directory(const std::string& directory, std::vector<std::string>& names);
  /// The path with every symbolic link resolved (the final target). A link
  /// whose final target does not exist resolves to the name that target
  /// would have. False when it cannot be resolved, also when the chain of
  /// links does not end (a loop).
  virtual bool resolve_links(const std::string& path, std::string& resolved);
  /// The longest name, in bytes, that an entry of `directory` may have
  /// (`pathconf` _PC_NAME_MAX); 0 when the system states no limit or
  /// cannot tell.
  virtual uint64_t name_limit(const std::string& directory);
  /// False when renaming another file over the existing file `path` will
  /// be refused because its directory is sticky (mode 01000, as /tmp) and
  /// this process owns neither the file nor the directory and is not
  /// privileged. True when `path` does not exist.
  virtual bool may_replace(const std::string& path);

  // --- reading ---
  /// Opens an existing file read-only.
  virtual FileHandle open_read(const std::string& path);
  /// Reads up to `count` bytes; the number read (short only at the end of
  /// the file), or -1 on an error.
  virtual int64_t read(FileHandle file, void* buffer, size_t count);
  /// Moves the file position to `offset` from the start. False on an error.
  virtual bool seek(FileHandle file, uint64_t offset);
  /// Moves the file position to the end and returns it (the file's size), or
  /// -1 on an error.
  virtual int64_t seek_end(FileHandle file);

  // --- writing ---
  /// Creates a new file with a unique name beside `target` (in its
  /// directory), with the permission bits a new file gets (0666 less the
  /// umask). Its name goes to `temporary_path` (emptied when no file is
  /// made).
  virtual FileHandle create_temporary(const std::string& target, std::string& temporary_path);
  /// Opens an existing file for writing without emptying it (for outputs
  /// that are not regular files, such as /dev/null). Never waits: a named
  /// pipe without a reader fails at once.
  virtual FileHandle open_write_existing(const std::string& path);
  /// Opens an existing named pipe for writing, waiting for a reader.
  virtual FileHandle open_stream(const std::string& path);
  /// The process's standard input and output, already open; not to be
  /// closed by their users. kNoFile for one that was closed when the
  /// program started (its number is open on /dev/null since, which is not
  /// where the user meant the bytes to come from or go): every read or
  /// write of it fails with EBADF, as on the closed descriptor.
  virtual FileHandle standard_input();
  virtual FileHandle standard_output();
  /// Writes all `count` bytes; the number written, or -1 on an error.
  virtual int64_t write(FileHandle file, const void* buffer, size_t count);
  /// Forces the file's data to the disk.
  virtual bool flush_to_disk(FileHandle file);
  /// Gives the open file these permission bits.
  virtual bool set_mode(FileHandle file, uint32_t mode);
  /// Gives the open file this owner and group.
  virtual bool set_owner(FileHandle file, uint32_t owner, uint32_t group);
  /// Closes a file; false when the system reports an error.
  virtual bool close(FileHandle file);
  /// Renames `from` over `to` (atomic replacement within one directory).
  virtual bool rename(const std::string& from, const std::string& to);
  /// Removes a file name.
  virtual bool remove(const std::string& path);

  // --- why a call failed ---
  /// The system's error number (errno) of the last file_info,
  /// list_directory, open_read or read that failed; 0 before any did. The
  /// notes that say why a file cannot be read take their reason from it.
  int last_error() const { return last_error_; }

 protected:
  /// Records the error number of a failed call (a test double's too).
  void set_last_error(int error_number) { last_error_ = error_number; }

 private:
  int last_error_ = 0;
  StandardDescriptors standard_{};
};

/// The system's text for an error number ("Permission denied").
std::string system_error_text(int error_number);

/// The directory part of a path ("." when it has none; "/" for a file in
/// the root).
std::string directory_of(const std::string& path);

/// The whole contents of the regular file `path` through `files`, read to
/// its end (the size looked up first only decides whether to try); nothing
/// when it is no regular file, is larger than `largest` bytes (looked up
/// or as read), or cannot be opened, read or closed. The identity of the
/// file opened goes to `identity` when it is given.
std::optional<std::string> read_whole_file(FileSystem& files, const std::string& path,
                                           uint64_t largest, FileInfo* identity = nullptr);

}  // namespace platform

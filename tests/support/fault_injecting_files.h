// A file and memory service for tests: the real POSIX services, with any
// chosen operation made to fail (at its n-th call, for a chosen file, a
// number of times or every time), every call counted and recorded, and
// optional in-memory answers for file_info and list_directory. A failure
// made this way is the only way to see most error paths: a process that runs
// as root passes every permission check.
//
//   test_support::FaultInjectingFiles files;
//   files.add_fault({.operation = FileOperation::kWrite, .nth = 3});
//   files.add_fault({.operation = FileOperation::kClose, .handles = HandleKind::kTemporary});
//   run_lintor(arguments, output, files);
//   EXPECT_EQ(files.count(FileOperation::kRename), 0);
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace test_support {

/// The operations of platform::FileSystem and its memory service.
enum class FileOperation : uint8_t {
  kFileInfo,
  kLinkInfo,
  kHandleInfo,
  kListDirectory,
  kResolveLinks,
  kMayReplace,  ///< failing: the rename over the file would be refused
  kOpenRead,
  kRead,
  kSeek,
  kSeekEnd,
  kCreateTemporary,
  kOpenWriteExisting,
  kWrite,
  kFlush,
  kSetMode,
  kSetOwner,
  kClose,
  kRename,
  kRemove,
  kAllocate,
  kRelease,  ///< counted and recorded; it cannot fail
};

/// How a handle was opened; a fault on a handle operation can be limited to one kind.
enum class HandleKind : uint8_t {
  kAny,            ///< (in a Fault) every handle
  kRead,           ///< open_read
  kTemporary,      ///< create_temporary
  kWriteExisting,  ///< open_write_existing
};

/// What a failing call does.
enum class FaultEffect : uint8_t {
  /// Returns the operation's failure (false, -1, kNoFile, nullptr) without
  /// doing anything, except close, which closes the file all the same.
  kFail,
  /// read and write only: moves one byte less than asked. Calls for no
  /// bytes do not count as calls of such a fault.
  kShort,
  /// Does the operation as usual (for a fault that only runs its action).
  kPassThrough,
};

inline constexpr int kEveryCall = -1;

/// One fault: which calls fail and how. The calls counted are those that
/// match operation, path and handles; the nth of them fails, and the
/// (times - 1) matching calls after it.
struct Fault {
  FileOperation operation = FileOperation::kWrite;
  /// The first failing call among the matching ones, counted from 1.
  int nth = 1;
  /// How many matching calls fail from the nth on; kEveryCall: all of them.
  int times = 1;
  /// Empty: any file. Otherwise only calls about this file: the path given
  /// (for rename either name, for create_temporary the target), or for a
  /// handle operation the name the handle was opened under (a temporary
  /// file: its target). A name without '/' matches that name in any folder.
  std::string path{};
  /// Handle operations only: the kind of handle.
  HandleKind handles = HandleKind::kAny;
  FaultEffect effect = FaultEffect::kFail;
  /// The system's error number a failing call leaves (last_error), as the
  /// system would: EIO unless a test chooses another (EACCES...).
  int error_number = EIO;
  /// Runs when the fault strikes, before the effect (for example raising a
  /// signal in the middle of a write).
  std::function<void()> action{};
};

/// One call as recorded.
struct FileCall {
  FileOperation operation = FileOperation::kFileInfo;
  /// The path, the handle's name (see Fault::path), or empty (memory).
  std::string path{};
  /// Bytes asked for by read, write and allocate; 0 for the others.
  size_t size = 0;
  /// Whether a fault made the call fail or fall short.
  bool failed = false;
};

class FaultInjectingFiles : public platform::FileSystem {
 public:
  /// Adds a fault; several may be active at once (the first that matches a
  /// call and strikes decides it).
  FaultInjectingFiles& add_fault(Fault fault);
  /// Removes every fault; the calls from then on succeed as far as the
  /// system lets them.
  void clear_faults() { faults_.clear(); }

  /// Calls of one operation so far (failed ones included).
  int count(FileOperation operation) const;
  /// Every call so far, in order.
  const std::vector<FileCall>& calls() const { return calls_; }
  /// Calls that create, write, change or remove a file (create_temporary,
  /// open_write_existing, write, flush, set_mode, set_owner, rename, remove).
  int changes() const;
  /// Handles opened through this service and not closed yet.
  size_t open_handles() const { return handles_.size(); }
  /// Blocks allocated through this service and not released yet.
  int blocks_held() const { return blocks_held_; }

  /// When set, file_info answers from here instead of the file system: the
  /// information of an existing file, or nullopt for no such file.
  std::function<std::optional<platform::FileInfo>(const std::string& path)> file_info_answer;
  /// Fixed listings: list_directory of one of these folders gives its names
  /// (sorted), any other folder is read from the file system.
  std::map<std::string, std::vector<std::string>> directory_listings;

  /// An answer for file_info_answer: the listed names are regular files of
  /// size 0, nothing else exists.
  static std::function<std::optional<platform::FileInfo>(const std::string&)> only_regular_files(
      std::vector<std::string> names);

  // platform::FileSystem
  bool file_info(const std::string& path, platform::FileInfo& info) override;
  bool link_info(const std::string& path, platform::FileInfo& info) override;
  bool handle_info(platform::FileHandle file, platform::FileInfo& info) override;
  bool list_directory(const std::string& directory, std::vector<std::string>& names) override;
  bool resolve_links(const std::string& path, std::string& resolved) override;
  bool may_replace(const std::string& path) override;
  platform::FileHandle open_read(const std::string& path) override;
  int64_t read(platform::FileHandle file, void* buffer, size_t count) override;
  bool seek(platform::FileHandle file, uint64_t offset) override;
  int64_t seek_end(platform::FileHandle file) override;
  platform::FileHandle create_temporary(const std::string& target,
                                        std::string& temporary_path) override;
  platform::FileHandle open_write_existing(const std::string& path) override;
  int64_t write(platform::FileHandle file, const void* buffer, size_t count) override;
  bool flush_to_disk(platform::FileHandle file) override;
  bool set_mode(platform::FileHandle file, uint32_t mode) override;
  bool set_owner(platform::FileHandle file, uint32_t owner, uint32_t group) override;
  bool close(platform::FileHandle file) override;
  bool rename(const std::string& from, const std::string& to) override;
  bool remove(const std::string& path) override;
  // platform::MemoryService
  void* allocate(size_t size) override;
  void release(void* block) override;

 private:
  struct ActiveFault {
    Fault fault;
    int matched = 0;  ///< matching calls seen so far
  };
  struct OpenHandle {
    std::string name;
    HandleKind kind = HandleKind::kRead;
  };

  /// Records the call and returns the effect it gets: kPassThrough when no
  /// fault strikes. `second_path` is rename's other name.
  FaultEffect strike(FileOperation operation, const std::string& path, size_t size,
                     HandleKind kind = HandleKind::kAny, const std::string& second_path = {});
  /// The same for an operation on an open handle.
  FaultEffect strike_handle(FileOperation operation, platform::FileHandle file, size_t size = 0);

  std::vector<ActiveFault> faults_;
  std::vector<FileCall> calls_;
  std::map<platform::FileHandle, OpenHandle> handles_;
  int blocks_held_ = 0;
};

}  // namespace test_support

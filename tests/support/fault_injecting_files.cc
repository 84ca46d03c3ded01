// The fault-injecting file service: every override records its call, asks
// the faults whether it fails, and otherwise hands the call to the real
// service.
#include "tests/support/fault_injecting_files.h"

#include <algorithm>
#include <utility>

namespace test_support {

namespace {

// Decides for each file or memory call whether it fails, and keeps the log the tests read. Path
// and memory operations go straight to strike, which matches the call against the active faults,
// counts it and logs it. Handle operations go through strike_handle, which first finds the name
// and kind stored when the handle was opened. The open and create overrides fill that table and
// close empties it, so a fault can name a file although the call carries just a handle.
bool path_matches(const std::string& wanted, const std::string& path) {
  if (wanted.empty() || wanted == path) return true;
  // A wanted name with a slash has to equal the whole path. A bare one is compared with what
  // follows the last slash: "a.sid" matches "/tmp/a.sid" but not "/tmp/ba.sid".
  if (wanted.find('/') != std::string::npos) return false;
  const size_t slash = path.rfind('/');
  return slash != std::string::npos && path.compare(slash + 1, std::string::npos, wanted) == 0;
}

// Tells strike whether Fault::handles applies. An operation left out here ignores that limit, so a
// fault meant for one kind of handle would strike them all.
bool is_handle_operation(FileOperation operation) {
  switch (operation) {
    case FileOperation::kHandleInfo:
    case FileOperation::kRead:
    case FileOperation::kSeek:
    case FileOperation::kSeekEnd:
    case FileOperation::kWrite:
    case FileOperation::kFlush:
    case FileOperation::kSetMode:
    case FileOperation::kSetOwner:
    case FileOperation::kClose: return true;
    default: return false;
  }
}

}  // namespace

FaultInjectingFiles& FaultInjectingFiles::add_fault(Fault fault) {
  // Matching starts at 0 when the fault is added, so nth = 1 means the next matching call, however
  // many were logged before.
  faults_.push_back({std::move(fault), 0});
  return *this;
}

// Counts in the call log, which clear_faults leaves alone, so the numbers run on across a change
// of faults.
int FaultInjectingFiles::count(FileOperation operation) const {
  return static_cast<int>(
      std::count_if(calls_.begin(), calls_.end(),
                    [operation](const FileCall& c) { return c.operation == operation; }));
}

// Counts attempts, including those a fault refused, so 0 means that no change was even tried.
// Closing a file is not a change.
int FaultInjectingFiles::changes() const {
  return static_cast<int>(std::count_if(calls_.begin(), calls_.end(), [](const FileCall& c) {
    switch (c.operation) {
      case FileOperation::kCreateTemporary:
      case FileOperation::kOpenWriteExisting:
      case FileOperation::kWrite:
      case FileOperation::kFlush:
      case FileOperation::kSetMode:
      case FileOperation::kSetOwner:
      case FileOperation::kRename:
      case FileOperation::kRemove: return true;
      default: return false;
    }
  }));
}

std::function<std::optional<platform::FileInfo>(const std::string&)>
FaultInjectingFiles::only_regular_files(std::vector<std::string> names) {
  // The list moves into the returned function, which therefore does not depend on the caller's
  // vector. Paths are compared whole here, without the bare-name rule of the faults.
  return [names = std::move(names)](const std::string& path) -> std::optional<platform::FileInfo> {
    if (std::find(names.begin(), names.end(), path) == names.end()) return std::nullopt;
    platform::FileInfo info;
    info.is_regular = true;
    return info;
  };
}

FaultEffect FaultInjectingFiles::strike(FileOperation operation, const std::string& path,
                                        size_t size, HandleKind kind,
                                        const std::string& second_path) {
  FaultEffect effect = FaultEffect::kPassThrough;
  bool struck = false;
  for (ActiveFault& active : faults_) {
    const Fault& fault = active.fault;
    if (fault.operation != operation) continue;
    if (!path_matches(fault.path, path) &&
        (second_path.empty() || !path_matches(fault.path, second_path)))
      continue;
    if (is_handle_operation(operation) && fault.handles != HandleKind::kAny &&
        fault.handles != kind)
      continue;
    // The short read and write ask for count - 1, which would wrap round for 0. Skipping before
    // the count below also keeps such calls from using up nth.
    if (fault.effect == FaultEffect::kShort && size == 0) continue;
    // Counted even when an earlier fault has already struck, so each fault keeps its own
    // numbering. With nth = 1 and nth = 2 on the same operation, the first two calls both fail.
    ++active.matched;
    // With nth = 3 and times = 2 the matching calls 3 and 4 strike, as 5 is no longer below 3 + 2.
    const bool in_range = active.matched >= fault.nth &&
                          (fault.times == kEveryCall || active.matched < fault.nth + fault.times);
    // The first fault in the order of adding wins; the loop goes on just to count for the others.
    if (!in_range || struck) continue;
    struck = true;
    // The action runs while the loop holds a reference into faults_, so it must not add or clear
    // faults. Calls it makes on this service are logged before the current one.
    if (fault.action) fault.action();
    effect = fault.effect;
    // Set after the action, so that nothing the action does can replace the error number. A short
    // transfer sets none.
    if (effect == FaultEffect::kFail) set_last_error(fault.error_number);
  }
  // Calls that no fault struck are logged too. A short transfer counts as failed; a strike that
  // only ran its action does not.
  calls_.push_back({operation, path, size, struck && effect != FaultEffect::kPassThrough});
  return effect;
}

FaultEffect FaultInjectingFiles::strike_handle(FileOperation operation, platform::FileHandle file,
                                               size_t size) {
  const auto open = handles_.find(file);
  // A handle not in the table gets an empty name and kAny, so only faults with neither a path nor
  // a handle kind can match it.
  if (open == handles_.end()) return strike(operation, std::string(), size);
  return strike(operation, open->second.name, size, open->second.kind);
}

bool FaultInjectingFiles::file_info(const std::string& path, platform::FileInfo& info) {
  // The size of 0 keeps kShort faults from striking, so an effect other than kPassThrough is kFail
  // here. Asking the faults first lets them override file_info_answer too.
  if (strike(FileOperation::kFileInfo, path, 0) != FaultEffect::kPassThrough) return false;
  if (file_info_answer) {
    const std::optional<platform::FileInfo> answer = file_info_answer(path);
    // With no answer, info stays as the caller passed it.
    if (answer) info = *answer;
    return answer.has_value();
  }
  return FileSystem::file_info(path, info);
}

bool FaultInjectingFiles::link_info(const std::string& path, platform::FileInfo& info) {
  if (strike(FileOperation::kLinkInfo, path, 0) != FaultEffect::kPassThrough) return false;
  return FileSystem::link_info(path, info);
}

bool FaultInjectingFiles::handle_info(platform::FileHandle file, platform::FileInfo& info) {
  if (strike_handle(FileOperation::kHandleInfo, file) != FaultEffect::kPassThrough) return false;
  return FileSystem::handle_info(file, info);
}

bool FaultInjectingFiles::list_directory(const std::string& directory,
                                         std::vector<std::string>& names) {
  if (strike(FileOperation::kListDirectory, directory, 0) != FaultEffect::kPassThrough) {
    // Drops what the caller had in the list, so a failed listing leaves no old names behind.
    names.clear();
    return false;
  }
  // The folder must be spelled exactly as the key: "music/" does not find "music".
  const auto listing = directory_listings.find(directory);
  if (listing == directory_listings.end()) return FileSystem::list_directory(directory, names);
  names = listing->second;
  std::sort(names.begin(), names.end());
  return true;
}

bool FaultInjectingFiles::resolve_links(const std::string& path, std::string& resolved) {
  if (strike(FileOperation::kResolveLinks, path, 0) != FaultEffect::kPassThrough) return false;
  return FileSystem::resolve_links(path, resolved);
}

bool FaultInjectingFiles::may_replace(const std::string& path) {
  if (strike(FileOperation::kMayReplace, path, 0) != FaultEffect::kPassThrough) return false;
  return FileSystem::may_replace(path);
}

platform::FileHandle FaultInjectingFiles::open_read(const std::string& path) {
  if (strike(FileOperation::kOpenRead, path, 0) != FaultEffect::kPassThrough)
    return platform::kNoFile;
  const platform::FileHandle file = FileSystem::open_read(path);
  // Only a handle that really opened is entered, which keeps open_handles right after a failed
  // open. Assigning replaces an older entry if the system gives the same handle value again.
  if (file != platform::kNoFile) handles_[file] = {path, HandleKind::kRead};
  return file;
}

int64_t FaultInjectingFiles::read(platform::FileHandle file, void* buffer, size_t count) {
  switch (strike_handle(FileOperation::kRead, file, count)) {
    case FaultEffect::kFail: return -1;
    // A real read, so the file position moves by what was delivered: a request for 512 bytes gets
    // at most 511.
    case FaultEffect::kShort: return FileSystem::read(file, buffer, count - 1);
    case FaultEffect::kPassThrough: break;
  }
  return FileSystem::read(file, buffer, count);
}

bool FaultInjectingFiles::seek(platform::FileHandle file, uint64_t offset) {
  if (strike_handle(FileOperation::kSeek, file) != FaultEffect::kPassThrough) return false;
  return FileSystem::seek(file, offset);
}

int64_t FaultInjectingFiles::seek_end(platform::FileHandle file) {
  if (strike_handle(FileOperation::kSeekEnd, file) != FaultEffect::kPassThrough) return -1;
  return FileSystem::seek_end(file);
}

platform::FileHandle FaultInjectingFiles::create_temporary(const std::string& target,
                                                           std::string& temporary_path) {
  if (strike(FileOperation::kCreateTemporary, target, 0) != FaultEffect::kPassThrough)
    return platform::kNoFile;
  const platform::FileHandle file = FileSystem::create_temporary(target, temporary_path);
  // Stored under the target, not temporary_path, so one fault path covers creating, writing and
  // closing the temporary file as well as a rename onto the target.
  if (file != platform::kNoFile) handles_[file] = {target, HandleKind::kTemporary};
  return file;
}

platform::FileHandle FaultInjectingFiles::open_write_existing(const std::string& path) {
  if (strike(FileOperation::kOpenWriteExisting, path, 0) != FaultEffect::kPassThrough)
    return platform::kNoFile;
  const platform::FileHandle file = FileSystem::open_write_existing(path);
  if (file != platform::kNoFile) handles_[file] = {path, HandleKind::kWriteExisting};
  return file;
}

int64_t FaultInjectingFiles::write(platform::FileHandle file, const void* buffer, size_t count) {
  switch (strike_handle(FileOperation::kWrite, file, count)) {
    case FaultEffect::kFail: return -1;
    // The shortened part really reaches the file, so the caller finds a partly written file, as
    // after a genuine short write.
    case FaultEffect::kShort: return FileSystem::write(file, buffer, count - 1);
    case FaultEffect::kPassThrough: break;
  }
  return FileSystem::write(file, buffer, count);
}

bool FaultInjectingFiles::flush_to_disk(platform::FileHandle file) {
  if (strike_handle(FileOperation::kFlush, file) != FaultEffect::kPassThrough) return false;
  return FileSystem::flush_to_disk(file);
}

bool FaultInjectingFiles::set_mode(platform::FileHandle file, uint32_t mode) {
  if (strike_handle(FileOperation::kSetMode, file) != FaultEffect::kPassThrough) return false;
  return FileSystem::set_mode(file, mode);
}

bool FaultInjectingFiles::set_owner(platform::FileHandle file, uint32_t owner, uint32_t group) {
  if (strike_handle(FileOperation::kSetOwner, file) != FaultEffect::kPassThrough) return false;
  return FileSystem::set_owner(file, owner, group);
}

bool FaultInjectingFiles::close(platform::FileHandle file) {
  // Has to come before the erase, since the fault is matched by the name and kind in the table
  // entry.
  const FaultEffect effect = strike_handle(FileOperation::kClose, file);
  handles_.erase(file);
  // Runs even when a fault struck, so a simulated failure leaks no handle; the result is true only
  // if neither the fault nor the system failed it.
  const bool closed = FileSystem::close(file);
  return effect == FaultEffect::kPassThrough && closed;
}

bool FaultInjectingFiles::rename(const std::string& from, const std::string& to) {
  // Both names can match a fault, but the log keeps only the old one, from.
  if (strike(FileOperation::kRename, from, 0, HandleKind::kAny, to) != FaultEffect::kPassThrough)
    return false;
  return FileSystem::rename(from, to);
}

bool FaultInjectingFiles::remove(const std::string& path) {
  if (strike(FileOperation::kRemove, path, 0) != FaultEffect::kPassThrough) return false;
  return FileSystem::remove(path);
}

void* FaultInjectingFiles::allocate(size_t size) {
  // Memory calls have no path, so a fault that names a file never matches them.
  if (strike(FileOperation::kAllocate, std::string(), size) != FaultEffect::kPassThrough)
    return nullptr;
  void* block = FileSystem::allocate(size);
  if (block != nullptr) ++blocks_held_;
  return block;
}

void FaultInjectingFiles::release(void* block) {
  // The effect is ignored and the block is released in any case; a fault here can still run its
  // action.
  strike(FileOperation::kRelease, std::string(), 0);
  // A null block was never counted by allocate, so it must not lower the count.
  if (block != nullptr) --blocks_held_;
  FileSystem::release(block);
}

}  // namespace test_support

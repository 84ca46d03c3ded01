// File-service doubles for the converter's tests: a file system that
// answers "which names are regular files" from a list, and one that makes a
// single write, seek, close or rename fail on the real file system.
#pragma once

#include <set>
#include <string>

#include "platform/file_system.h"

/// Names in `regular_files` exist as regular files; nothing else exists.
class ListedFiles : public platform::FileSystem {
 public:
  std::set<std::string> regular_files;
  bool file_info(const std::string& path, platform::FileInfo& info) override {
    if (regular_files.count(path) == 0) return false;
    info = platform::FileInfo{};
    info.is_regular = true;
    return true;
  }
};

/// The real file system with one operation made to fail.
class FailingFiles : public platform::FileSystem {
 public:
  int fail_write_number = 0;  ///< the n-th write (1-based) fails; 0: none
  bool short_write = false;   ///< the failing write stores one byte less instead of none
  bool fail_close = false;
  bool fail_rename = false;
  bool fail_seek = false;
  int writes = 0;

  int64_t write(platform::FileHandle file, const void* buffer, size_t count) override {
    ++writes;
    if (writes == fail_write_number) {
      if (short_write && count > 0) return platform::FileSystem::write(file, buffer, count - 1);
      return -1;
    }
    return platform::FileSystem::write(file, buffer, count);
  }
  bool close(platform::FileHandle file) override {
    const bool closed = platform::FileSystem::close(file);
    return fail_close ? false : closed;
  }
  bool rename(const std::string& from, const std::string& to) override {
    return fail_rename ? false : platform::FileSystem::rename(from, to);
  }
  bool seek(platform::FileHandle file, uint64_t offset) override {
    return fail_seek ? false : platform::FileSystem::seek(file, offset);
  }
};

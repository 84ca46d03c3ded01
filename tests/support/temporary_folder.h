// A fresh folder for a test, and small helpers to write, read and list
// files. The folder has a unique name under the system's temporary folder
// ($TMPDIR, else /tmp) and is removed with everything in it when the object
// goes, also when a test took the permissions away from something inside.
//
//   test_support::TemporaryFolder folder;
//   folder.write("tune.sid", image);
//   run(folder.path("tune.sid"));
//   EXPECT_EQ(folder.names(), (std::vector<std::string>{"tune.sid", "tune.wav"}));
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

class TemporaryFolder {
 public:
  /// Makes the folder; throws std::system_error when it cannot.
  TemporaryFolder();
  ~TemporaryFolder();
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  /// The folder itself.
  const std::string& path() const { return path_; }
  /// A name in the folder (it may hold further folders: "sub/x.sid").
  std::string path(std::string_view name) const;

  /// Writes a file in the folder, replacing one of that name.
  void write(std::string_view name, const std::vector<uint8_t>& bytes) const;
  void write(std::string_view name, std::string_view text) const;
  /// The contents of a file in the folder; empty when it cannot be read.
  std::vector<uint8_t> read(std::string_view name) const;
  /// The names in the folder, sorted (to see that no stray file is left).
  std::vector<std::string> names() const;

 private:
  std::string path_;
};

/// Writes (replaces) a file anywhere.
void write_file(const std::string& path, const std::vector<uint8_t>& bytes);
void write_file(const std::string& path, std::string_view text);
/// The contents of a file anywhere; empty when it cannot be read.
std::vector<uint8_t> read_file(const std::string& path);
/// The names in a folder, sorted; empty when it cannot be read.
std::vector<std::string> folder_names(const std::string& folder);

}  // namespace test_support

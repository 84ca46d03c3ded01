// The temporary folder and the file helpers, on the C library and
// std::filesystem (not on the file services under test).
#include "tests/support/temporary_folder.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace test_support {

namespace {

namespace fs = std::filesystem;

/// Gives the owner full access to every folder under `path` (links are not
/// followed), so that remove_all can empty them.
void make_removable(const fs::path& path) {
  std::error_code ignored;
  // symlink_status looks at the link itself, so a link to a folder ends here and its target
  // outside keeps its permissions. A path that cannot be examined ends here too.
  if (!fs::is_directory(fs::symlink_status(path, ignored))) return;
  // Must come before the listing, since a folder with mode 0 cannot be read. The add option leaves
  // the other permission bits as they are.
  fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ignored);
  for (const fs::directory_entry& entry : fs::directory_iterator(path, ignored)) {
    make_removable(entry.path());
  }
}

}  // namespace

TemporaryFolder::TemporaryFolder() {
  std::error_code error;
  fs::path base = fs::temp_directory_path(error);
  if (error) base = "/tmp";
  std::string pattern = (base / "korven-test-XXXXXX").string();
  // mkdtemp replaces the six X characters in place, so the pattern has to be a writable string and
  // holds the real name afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
  }
  path_ = pattern;
}

TemporaryFolder::~TemporaryFolder() {
  // Permissions first: remove_all cannot empty a folder that its owner may not list or change.
  make_removable(path_);
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

// The name is appended as it stands after one slash; folders named in it are not created.
std::string TemporaryFolder::path(std::string_view name) const {
  std::string joined = path_;
  joined += '/';
  joined += name;
  return joined;
}

void TemporaryFolder::write(std::string_view name, const std::vector<uint8_t>& bytes) const {
  write_file(path(name), bytes);
}

void TemporaryFolder::write(std::string_view name, std::string_view text) const {
  write_file(path(name), text);
}

std::vector<uint8_t> TemporaryFolder::read(std::string_view name) const {
  return read_file(path(name));
}

std::vector<std::string> TemporaryFolder::names() const {
  return folder_names(path_);
}

void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

void write_file(const std::string& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

std::vector<uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that did not open gives an end iterator at once, hence the empty result. Stream buffer
  // iterators skip no white space, so every byte is kept.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> folder_names(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ignored;
  // With the error code form, a folder that cannot be opened gives an empty loop instead of an
  // exception.
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, ignored)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory order is unspecified, so tests could not compare the names unsorted. The order is by
  // byte: "A.SID" comes before "b.sid".
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace test_support

// Replays inputs through a fuzz target without libFuzzer. Each file named on
// the command line, and each regular file in each folder named (in name
// order), goes once through the target's LLVMFuzzerTestOneInput. The test
// builds link this with every fuzz target's source, so the committed seed
// corpora run under the ordinary compiler and the sanitizers.
//
//   fuzz_<what> <file or folder>...
//
// A fault in the target shows as a crash or a sanitizer report, as it would
// under libFuzzer; the name of the input is printed before it runs. Exit
// status 0 when every input ran, 1 when a name cannot be read or nothing was
// given to run.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

namespace fs = std::filesystem;

/// The inputs a name stands for: the file itself, or a folder's regular
/// files sorted by name; nullopt when the name is neither.
std::optional<std::vector<fs::path>> inputs_named(const fs::path& name) {
  std::error_code error;
  if (fs::is_regular_file(name, error)) return std::vector<fs::path>{name};
  if (!fs::is_directory(name, error)) return std::nullopt;
  std::vector<fs::path> files;
  for (fs::directory_iterator entry(name, error), end; !error && entry != end;
       entry.increment(error)) {
    if (entry->is_regular_file(error)) files.push_back(entry->path());
  }
  if (error) return std::nullopt;
  std::sort(files.begin(), files.end());
  return files;
}

/// The bytes of a file, or nullopt when it cannot be read.
std::optional<std::vector<uint8_t>> read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return std::nullopt;
  return bytes;
}

/// Runs one input from a block of exactly its size, so that a read past its
/// end is caught by AddressSanitizer as it is under libFuzzer.
void run_input(const std::vector<uint8_t>& bytes) {
  const std::unique_ptr<uint8_t[]> block(new uint8_t[bytes.size()]);
  std::copy(bytes.begin(), bytes.end(), block.get());
  LLVMFuzzerTestOneInput(block.get(), bytes.size());
}

}  // namespace

int main(int argc, char** argv) {
  size_t replayed = 0;
  for (int i = 1; i < argc; ++i) {
    const std::optional<std::vector<fs::path>> inputs = inputs_named(argv[i]);
    if (!inputs) {
      std::fprintf(stderr, "replay: %s is neither a file nor a readable folder\n", argv[i]);
      return 1;
    }
    for (const fs::path& input : *inputs) {
      const std::optional<std::vector<uint8_t>> bytes = read_bytes(input);
      if (!bytes) {
        std::fprintf(stderr, "replay: cannot read %s\n", input.c_str());
        return 1;
      }
      std::printf("replay: %s (%zu bytes)\n", input.c_str(), bytes->size());
      std::fflush(stdout);
      run_input(*bytes);
      ++replayed;
    }
  }
  if (replayed == 0) {
    std::fprintf(stderr, "replay: no inputs (usage: %s <file or folder>...)\n", argv[0]);
    return 1;
  }
  std::printf("replay: %zu inputs ran\n", replayed);
  return 0;
}

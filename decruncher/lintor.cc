// The decruncher tool's run: per file, check the magic and the table, read
// the whole file, decode it with the shared core into a buffer of its own,
// and only then replace the file (or, with --stdout or --output, write the
// data to standard output or to a new file and leave the file as it is). The replacement goes
// through a temporary file in the same directory that is flushed to the disk, given the input's
// owner and permission bits and renamed over it; a symbolic link keeps
// pointing at its target, which is what gets replaced. On any failure the
// temporary file is removed and the input stays exactly as it was; a
// terminating signal while it exists removes it too.
#include "decruncher/lintor.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string_view>

#include "platform/byte_order.h"
#include "platform/terminal.h"
#include "pp20/pp20.h"
#include "release_version.h"

namespace decruncher {

namespace {

using platform::FileHandle;
using platform::FileInfo;
using platform::FileSystem;
using platform::kNoFile;
using platform::TextOutput;

/// The version and date lintor's banner states: part of its output, so they
/// stay the same whatever the release.
constexpr const char* kVersionText = "0.02b";
constexpr const char* kDateText = "31-may-95";

/// The memory entry of the message table.
constexpr std::string_view kNoMemoryEntry = "\aNot enough memory !\n";
/// The failure of output meant for standard output (the decrunched data of
/// --stdout, the texts of --help and --version) that could not be written:
/// a full disk, a pipe whose reader went away, a closed standard output.
constexpr std::string_view kStandardOutputWriteEntry = "\aWrite error on standard output !\n";

/// The syntax line, and the options --help adds to it.
constexpr const char* kSyntaxText = " Syntax: lintor <inputfile(s)>\n";
constexpr const char* kLongOptionsText =
    "\n"
    "  lintor --stdout <inputfile>          the data to standard output, the file kept\n"
    "  lintor --output=<outputfile> <inputfile>\n"
    "                                       the data to a new file, the file kept\n"
    "  lintor --help | --version\n";

/// Where the decrunched data goes.
struct Destination {
  enum class Kind { kReplace, kStandardOutput, kNewFile } kind = Kind::kReplace;
  std::string output_name;  ///< kNewFile: the file to write
};

/// How the handling of one file ended.
enum class FileOutcome {
  kDecrunched,
  kNotCrunched,  ///< skipped: no "PP20"
  kNoMemory,     ///< skipped: the buffer could not be had
  kStop,         ///< the run ends with status 255
};

/// The open input and the buffer of one file, given back on every path.
struct FileResources {
  FileSystem& files;
  FileHandle input = kNoFile;
  void* buffer = nullptr;

  explicit FileResources(FileSystem& file_system) : files(file_system) {}
  FileResources(const FileResources&) = delete;
  FileResources& operator=(const FileResources&) = delete;
  ~FileResources() {
    close_input();
    if (buffer != nullptr) files.release(buffer);
  }
  void close_input() {
    if (input != kNoFile) files.close(input);
    input = kNoFile;
  }
};

bool read_exactly(FileSystem& files, FileHandle file, void* buffer, size_t count) {
  return files.read(file, buffer, count) == static_cast<int64_t>(count);
}

FileOutcome file_error(TextOutput& output) {
  output.write("\aFile error !\n");
  return FileOutcome::kStop;
}

enum class ReplaceResult { kReplaced, kCannotOpen, kFileError, kStandardOutputFailed };

/// The temporary file of one replacement while it is the run's: closed,
/// removed and forgotten by the signal handlers when its holder goes
/// without having renamed it (a failure, or an allocation that fails in
/// the middle).
struct TemporaryFile {
  FileSystem& files;
  std::string name;
  FileHandle handle = kNoFile;
  platform::TemporarySlot slot = platform::kNoTemporarySlot;

  explicit TemporaryFile(FileSystem& file_system) : files(file_system) {}
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    if (handle != kNoFile) files.close(handle);
    const platform::SignalHold hold;
    if (!name.empty()) files.remove(name);
    platform::forget_temporary_file(slot);
  }
};

/// Writes `data` to a new temporary file beside `target`, flushes it, gives
/// it the permission bits of `original` (and its owner and group when
/// `keep_owner`, where the process may set them) and renames it over
/// `target`.
ReplaceResult write_through_temporary(const std::string& target, std::span<const uint8_t> data,
                                      const FileInfo& original, bool keep_owner,
                                      FileSystem& files) {
  // A terminating signal from here on removes the temporary file; it is
  // created and made known to the signal handlers as one step.
  TemporaryFile temporary(files);
  {
    const platform::SignalHold hold;
    temporary.handle = files.create_temporary(target, temporary.name);
    if (temporary.handle == kNoFile) {
      temporary.name.clear();
      return ReplaceResult::kCannotOpen;
    }
    temporary.slot = platform::register_temporary_file(temporary.name);
    // A file that a signal would leave behind is not written at all.
    if (temporary.slot == platform::kNoTemporarySlot) return ReplaceResult::kCannotOpen;
  }
  const FileHandle out = temporary.handle;
  bool written = files.write(out, data.data(), data.size()) == static_cast<int64_t>(data.size());
  if (written) {
    // The owner first: changing it may clear set-id bits that the mode
    // then restores. Only a privileged process may give a file away, so a
    // refused owner change is no failure.
    FileInfo made;
    if (keep_owner && files.handle_info(out, made) &&
        (made.owner != original.owner || made.group != original.group)) {
      files.set_owner(out, original.owner, original.group);
    }
    written = files.set_mode(out, original.mode) && files.flush_to_disk(out);
  }
  temporary.handle = kNoFile;
  written = files.close(out) && written;
  {
    const platform::SignalHold hold;  // the name is renamed or removed, then forgotten
    if (written) written = files.rename(temporary.name, target);
    if (!written) files.remove(temporary.name);
    temporary.name.clear();
    platform::forget_temporary_file(temporary.slot);
    temporary.slot = platform::kNoTemporarySlot;
  }
  return written ? ReplaceResult::kReplaced : ReplaceResult::kFileError;
}

/// The name a file written under `name` really gets: a symbolic link's
/// target, so that the link stays. False when a link does not resolve.
bool written_name(const std::string& name, FileSystem& files, std::string& target) {
  target = name;
  FileInfo link;
  return !(files.link_info(name, link) && link.is_symlink && !files.resolve_links(name, target));
}

/// Whether the existing file `target` may be replaced: this process may
/// write it (it stays as it is otherwise, as it would with writing in
/// place), and a sticky folder lets the final rename replace it.
bool may_replace_existing(const std::string& target, FileSystem& files) {
  const FileHandle probe = files.open_write_existing(target);
  if (probe == kNoFile) return false;
  files.close(probe);
  return files.may_replace(target);
}

/// Puts `data` in the place of the file `name`, whose information (links
/// followed) is `original`.
ReplaceResult replace_file(const std::string& name, std::span<const uint8_t> data,
                           const FileInfo& original, FileSystem& files) {
  std::string target;
  if (!written_name(name, files, target)) return ReplaceResult::kCannotOpen;
  // Only a regular file can be replaced by renaming.
  if (!original.is_regular || !may_replace_existing(target, files)) {
    return ReplaceResult::kCannotOpen;
  }
  return write_through_temporary(target, data, original, true, files);
}

/// --output: the name the data of the input `original` goes to when it is
/// written to the file `name` (a link's target), after the checks that the
/// end of the work would meet otherwise: not the input itself, no folder
/// or other file that is not regular, an existing file this process may
/// write and replace, and a folder that exists. False when any fails.
bool prepare_new_file(const std::string& name, const FileInfo& original, FileSystem& files,
                      std::string& target) {
  if (!written_name(name, files, target)) return false;
  FileInfo existing;
  if (files.file_info(target, existing)) {
    const bool same = existing.device == original.device && existing.inode == original.inode;
    return !same && existing.is_regular && may_replace_existing(target, files);
  }
  FileInfo folder;
  return files.file_info(platform::directory_of(target), folder) && folder.is_directory;
}

/// --stdout: writes all of `data` to standard output.
ReplaceResult write_standard_output(std::span<const uint8_t> data, FileSystem& files) {
  const FileHandle out = files.standard_output();
  return out != kNoFile &&
                 files.write(out, data.data(), data.size()) == static_cast<int64_t>(data.size())
             ? ReplaceResult::kReplaced
             : ReplaceResult::kStandardOutputFailed;
}

FileOutcome decrunch_file(const std::string& name, const Destination& destination,
                          TextOutput& output, FileSystem& files) {
  FileResources resources(files);
  // Names are echoed with their control bytes and invalid UTF-8 escaped.
  const std::string shown_input = platform::printable_text(name);
  // A directory opens on POSIX systems but is no file to read, and opening
  // a named pipe would wait for a writer.
  FileInfo original;
  const bool pipe = files.file_info(name, original) && original.is_fifo;
  resources.input = pipe ? kNoFile : files.open_read(name);
  if (resources.input != kNoFile && !files.handle_info(resources.input, original)) {
    return file_error(output);
  }
  if (resources.input == kNoFile || original.is_directory) {
    output.write(platform::format("\aCannot open file '%s' for reading !\n", shown_input.c_str()));
    return FileOutcome::kStop;
  }

  // A file shorter than the magic is no PP20 file, like any other plain
  // file; only a failing read is a file error.
  uint8_t header[8];
  const int64_t magic_length =
      files.seek(resources.input, 0) ? files.read(resources.input, header, 4) : -1;
  if (magic_length < 0) return file_error(output);
  const std::string not_crunched = platform::format(
      "File '%s' is not compressed by PowerPacker (or unknown format) !\n", shown_input.c_str());
  if (magic_length < 4 || !pp20::is_pp20(std::span<const uint8_t>(header, 4))) {
    output.write(not_crunched);
    return FileOutcome::kNotCrunched;
  }
  if (!read_exactly(files, resources.input, header + 4, 4)) return file_error(output);
  const uint32_t table = platform::read_be32(header, 4);
  const std::optional<std::string_view> table_name = pp20::pp20_efficiency_name(table);
  if (!table_name) {
    output.write(not_crunched);
    return FileOutcome::kStop;
  }

  const int64_t end = files.seek_end(resources.input);
  uint8_t trailer[4];
  if (end < 8 || !files.seek(resources.input, static_cast<uint64_t>(end) - 4) ||
      !read_exactly(files, resources.input, trailer, 4)) {
    return file_error(output);
  }
  const size_t crunched_length = static_cast<size_t>(end);
  const uint32_t decrunched_length = pp20::pp20_decrunched_length(trailer);

  output.write(platform::format("Input file  : %s (%lld bytes, %.*s compression, PP20)\n",
                                shown_input.c_str(), static_cast<long long>(end),
                                static_cast<int>(table_name->size()), table_name->data()));
  const std::string shown_output = destination.kind == Destination::Kind::kReplace ? shown_input
                                   : destination.kind == Destination::Kind::kStandardOutput
                                       ? std::string("-")
                                       : platform::printable_text(destination.output_name);
  output.write(
      platform::format("Output file : %s (%u bytes)\n", shown_output.c_str(), decrunched_length));
  // A destination elsewhere that cannot take the data is refused before
  // the work.
  std::string new_file;
  if (destination.kind == Destination::Kind::kNewFile &&
      !prepare_new_file(destination.output_name, original, files, new_file)) {
    output.write(platform::format("\aCannot open file '%s' for writing !\n", shown_output.c_str()));
    return FileOutcome::kStop;
  }
  if (destination.kind == Destination::Kind::kStandardOutput &&
      files.standard_output() == kNoFile) {
    output.write(kStandardOutputWriteEntry);
    return FileOutcome::kStop;
  }

  const size_t buffer_size = lintor_buffer_size(crunched_length, decrunched_length);
  resources.buffer = buffer_size == 0 ? nullptr : files.allocate(buffer_size);
  if (resources.buffer == nullptr) {
    output.write(kNoMemoryEntry);
    return FileOutcome::kNoMemory;
  }
  const std::span<uint8_t> buffer(static_cast<uint8_t*>(resources.buffer), buffer_size);
  if (!files.seek(resources.input, 0) ||
      !read_exactly(files, resources.input, buffer.data(), crunched_length)) {
    return file_error(output);
  }
  resources.close_input();

  output.write("Decompressing. \n");
  const auto data = lintor_decode(buffer, crunched_length, decrunched_length);
  if (!data) return file_error(output);
  output.write("Done.\n");

  ReplaceResult result = ReplaceResult::kFileError;
  switch (destination.kind) {
    case Destination::Kind::kReplace: result = replace_file(name, *data, original, files); break;
    case Destination::Kind::kStandardOutput: result = write_standard_output(*data, files); break;
    case Destination::Kind::kNewFile:
      result = write_through_temporary(new_file, *data, original, false, files);
      break;
  }
  switch (result) {
    case ReplaceResult::kReplaced: return FileOutcome::kDecrunched;
    case ReplaceResult::kCannotOpen:
      output.write(
          platform::format("\aCannot open file '%s' for writing !\n", shown_output.c_str()));
      return FileOutcome::kStop;
    case ReplaceResult::kFileError: return file_error(output);
    case ReplaceResult::kStandardOutputFailed:
      output.write(kStandardOutputWriteEntry);
      return FileOutcome::kStop;
  }
  return FileOutcome::kStop;
}

/// decrunch_file, with an allocation that fails anywhere in it (a name, a
/// message) taken as the lack of memory that its buffer's refusal is: the
/// file is skipped and the run goes on. Everything the file held is given
/// back on the way out.
FileOutcome decrunch_file_or_skip(const std::string& name, const Destination& destination,
                                  TextOutput& output, FileSystem& files) {
  try {
    return decrunch_file(name, destination, output, files);
  } catch (const std::bad_alloc&) {
    output.write(kNoMemoryEntry);
    return FileOutcome::kNoMemory;
  }
}

}  // namespace

int report_no_memory(platform::TextOutput& output) {
  output.write(kNoMemoryEntry);
  return 1;
}

size_t lintor_buffer_size(size_t crunched_length, uint32_t decrunched_length) {
  // A length that cannot be added is a size no allocation gives: 0.
  if (crunched_length > SIZE_MAX - decrunched_length) return 0;
  return crunched_length + decrunched_length;
}

std::optional<std::span<const uint8_t>> lintor_decode(std::span<uint8_t> buffer,
                                                      size_t crunched_length,
                                                      uint32_t decrunched_length) {
  if (crunched_length > buffer.size() || decrunched_length > buffer.size() - crunched_length) {
    return std::nullopt;
  }
  const std::span<uint8_t> data = buffer.last(decrunched_length);
  if (!pp20::decode_pp20_stream(buffer.first(crunched_length), data)) return std::nullopt;
  return data;
}

namespace {

/// Whether the data goes to standard output (--stdout before any "--"),
/// found without asking for memory.
bool data_to_standard_output(const std::vector<std::string>& arguments) {
  for (const std::string& argument : arguments) {
    if (argument == "--") return false;
    if (argument == "--stdout") return true;
  }
  return false;
}

/// `status`, or the write error on `errors` and status 255 when any text
/// meant for standard output (`output`) could not be written.
int written_to_standard_output(const platform::TextOutput& output, platform::TextOutput& errors,
                               int status) {
  if (output.write_error() == 0) return status;
  errors.write(kStandardOutputWriteEntry);
  return 255;
}

int run_lintor_files(const std::vector<std::string>& arguments, platform::TextOutput& output,
                     platform::TextOutput& messages, platform::TextOutput& errors,
                     platform::FileSystem& files) {
  // The options are these exact arguments, up to a first "--", which ends
  // them; every other argument is a file name, as it has always been.
  Destination destination;
  std::vector<std::string> names;
  bool help = false;
  bool version = false;
  bool several_destinations = false;
  bool options_ended = false;
  const auto choose = [&](Destination::Kind kind, std::string output_name) {
    several_destinations = several_destinations || destination.kind != Destination::Kind::kReplace;
    destination = Destination{kind, std::move(output_name)};
  };
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (options_ended || !argument.starts_with("--")) {
      names.push_back(argument);
      continue;
    }
    if (argument == "--") {
      options_ended = true;
    } else if (argument == "--help") {
      help = true;
    } else if (argument == "--version") {
      version = true;
    } else if (argument == "--stdout") {
      choose(Destination::Kind::kStandardOutput, "");
    } else if (argument.starts_with("--output=")) {
      choose(Destination::Kind::kNewFile, argument.substr(9));
    } else if (argument == "--output") {
      // Its value is the next argument; without one the name stays empty.
      choose(Destination::Kind::kNewFile, i + 1 < arguments.size() ? arguments[++i] : "");
    } else {
      names.push_back(argument);  // "--" and a name: a file name as ever
    }
  }
  if (version) {
    output.write("lintor " + std::string(release::kVersion) + "\n");
    return written_to_standard_output(output, errors, 0);
  }
  messages.write(
      platform::format("\nlintor   Decompress AMIGA PowerPacker files   Version %s   %s\n",
                       kVersionText, kDateText));
  messages.write("Written by the korven and lintor authors\n\n");
  if (help) {
    output.write(std::string(kSyntaxText) + kLongOptionsText);
    return written_to_standard_output(output, errors, 0);
  }
  const bool one_file_only = destination.kind != Destination::Kind::kReplace;
  const bool bad_output =
      destination.kind == Destination::Kind::kNewFile && destination.output_name.empty();
  if (names.empty() || several_destinations || bad_output || (one_file_only && names.size() != 1)) {
    messages.write(kSyntaxText);
    return 255;
  }
  bool memory_skipped = false;
  for (const std::string& name : names) {
    switch (decrunch_file_or_skip(name, destination, messages, files)) {
      case FileOutcome::kDecrunched: break;
      case FileOutcome::kNotCrunched:
        // Writing elsewhere asks for the decrunched data, and there is
        // none: a pipe must not take an empty result for success.
        if (one_file_only) return 255;
        break;
      case FileOutcome::kNoMemory: memory_skipped = true; break;
      case FileOutcome::kStop: return 255;
    }
  }
  return memory_skipped ? 1 : 0;
}

}  // namespace

int run_lintor(const std::vector<std::string>& arguments, platform::TextOutput& output,
               platform::TextOutput& errors, platform::FileSystem& files) {
  // With the data on standard output every message goes to standard error.
  platform::TextOutput& messages = data_to_standard_output(arguments) ? errors : output;
  // Outside a file (the banner, the list of names) an allocation that fails
  // ends the run with the memory entry and status 1.
  try {
    return run_lintor_files(arguments, output, messages, errors, files);
  } catch (const std::bad_alloc&) {
    return report_no_memory(messages);
  }
}

}  // namespace decruncher

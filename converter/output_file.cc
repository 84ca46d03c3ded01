// Opening, writing, finishing and abandoning an output file.
#include "converter/output_file.h"

#include "converter/run_settings.h"

namespace converter {

namespace {

OutputResult fail(OutputFile& output, OutputResult result) {
  abandon_output_file(output);
  return result;
}

/// The checks before a regular output file is replaced or made, and the
/// name it gets: a symbolic link stays and its target is replaced (or
/// made, when the link points to no file yet). Each refusal is one that
/// the end of the conversion would meet otherwise, after all the work.
bool prepare_replacement(OutputFile& output, platform::FileSystem& files, bool exists) {
  platform::FileInfo link;
  if (files.link_info(output.final_name, link) && link.is_symlink) {
    // A chain of links that does not end (a loop) names no file.
    std::string target;
    if (!files.resolve_links(output.final_name, target)) return false;
    output.final_name = target;
  }
  if (exists) {
    // A file this process may not write is not replaced behind its
    // permissions, and a sticky directory refuses the final rename over
    // someone else's file.
    const platform::FileHandle probe = files.open_write_existing(output.final_name);
    if (probe == platform::kNoFile) return false;
    files.close(probe);
    if (!files.may_replace(output.final_name)) return false;
  }
  // The temporary file's name is cut to fit; the final name must fit as
  // it is.
  const size_t slash = output.final_name.find_last_of('/');
  const size_t name_length =
      slash == std::string::npos ? output.final_name.size() : output.final_name.size() - slash - 1;
  const uint64_t limit = files.name_limit(platform::directory_of(output.final_name));
  return limit == 0 || name_length <= limit;
}

/// Gives the temporary file the owner, group and permission bits of the
/// file it replaces. The owner first: changing it may clear set-id bits
/// that the mode then restores. Only a privileged process may give a file
/// away, so a refused owner change is no failure.
bool take_over_owner_and_mode(OutputFile& output, platform::FileSystem& files,
                              const platform::FileInfo& existing) {
  platform::FileInfo made;
  if (files.handle_info(output.file, made) &&
      (made.owner != existing.owner || made.group != existing.group)) {
    files.set_owner(output.file, existing.owner, existing.group);
  }
  return files.set_mode(output.file, existing.mode);
}

}  // namespace

std::string_view output_failure_message(OutputResult result) {
  switch (result) {
    case OutputResult::kOk: return "";
    case OutputResult::kOpenFailed: return "unable to open output file !\r\n";
    case OutputResult::kWriteFailed: return "unable to write to output file !\r\n";
    case OutputResult::kCloseFailed: return "unable to close output file !\r\n";
  }
  return "";
}

OutputResult open_output_file(OutputFile& output, platform::FileSystem& files,
                              const std::string& output_name,
                              const std::vector<platform::FileInfo>& inputs) {
  output = OutputFile{};
  output.files = &files;
  output.final_name = output_name;
  // No file can have an empty name: refuse it now rather than after the
  // whole conversion, when the rename fails.
  if (output_name.empty()) return OutputResult::kOpenFailed;

  platform::FileInfo existing;
  bool exists = false;
  if (output_name == kStandardStreamName) {
    output.standard_output = true;
    output.streaming = true;
    output.file = files.standard_output();
    exists = files.handle_info(output.file, existing);
  } else {
    exists = files.file_info(output_name, existing);
  }
  if (exists) {
    for (const platform::FileInfo& input : inputs) {
      if (input.device == existing.device && input.inode == existing.inode) {
        return fail(output, OutputResult::kOpenFailed);  // would overwrite the tune being played
      }
    }
  }

  if (output.standard_output) return OutputResult::kOk;  // written as it is, whatever it is
  if (exists && !existing.is_regular) {
    // A directory cannot be written; a named pipe waits for its reader;
    // anything else (a character device) is opened as it is.
    if (existing.is_directory) return OutputResult::kOpenFailed;
    output.streaming = true;
    output.file =
        existing.is_fifo ? files.open_stream(output_name) : files.open_write_existing(output_name);
    return output.file == platform::kNoFile ? OutputResult::kOpenFailed : OutputResult::kOk;
  }
  if (!prepare_replacement(output, files, exists)) return OutputResult::kOpenFailed;
  {
    const platform::SignalHold hold;  // created and registered as one step
    output.file = files.create_temporary(output.final_name, output.temporary_name);
    if (output.file == platform::kNoFile) {
      output.temporary_name.clear();
      return OutputResult::kOpenFailed;
    }
    output.temporary_slot = platform::register_temporary_file(output.temporary_name);
    // A file that a signal would leave behind is not written at all.
    if (output.temporary_slot == platform::kNoTemporarySlot) {
      return fail(output, OutputResult::kOpenFailed);
    }
  }
  if (exists && !take_over_owner_and_mode(output, files, existing)) {
    return fail(output, OutputResult::kOpenFailed);
  }
  return OutputResult::kOk;
}

bool write_output(OutputFile& output, const void* data, size_t count) {
  if (output.file == platform::kNoFile) return false;
  return output.files->write(output.file, data, count) == static_cast<int64_t>(count);
}

OutputResult close_output_file(OutputFile& output) {
  if (output.file == platform::kNoFile) return fail(output, OutputResult::kWriteFailed);
  const bool closed = output.standard_output || output.files->close(output.file);
  output.file = platform::kNoFile;
  if (!closed) return fail(output, OutputResult::kCloseFailed);
  if (!output.temporary_name.empty()) {
    // Renamed and forgotten as one step for the handlers: a signal never
    // removes a name that is already the finished file's.
    platform::SignalHold hold;
    if (!output.files->rename(output.temporary_name, output.final_name)) {
      return fail(output, OutputResult::kCloseFailed);
    }
    output.temporary_name.clear();
    platform::forget_temporary_file(output.temporary_slot);
    output.temporary_slot = platform::kNoTemporarySlot;
    // The file is finished and in place: a signal that came during the
    // rename has no work left to stop, and the run reports the file.
    hold.drop_held_signals();
  }
  return OutputResult::kOk;
}

void abandon_output_file(OutputFile& output) {
  if (output.files == nullptr) return;
  if (output.file != platform::kNoFile) {
    if (!output.standard_output) output.files->close(output.file);
    output.file = platform::kNoFile;
  }
  const platform::SignalHold hold;  // removed and forgotten as one step
  if (!output.temporary_name.empty()) {
    output.files->remove(output.temporary_name);
    output.temporary_name.clear();
  }
  platform::forget_temporary_file(output.temporary_slot);
  output.temporary_slot = platform::kNoTemporarySlot;
}

}  // namespace converter

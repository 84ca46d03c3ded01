// One sound file of the converter on its way to the disk or a stream,
// whatever its form (WAV or FLAC): the checks before the first sample, the
// temporary file that takes the output name only when complete, and the
// streams written front to back.
//
// A regular output file is never written in place: the bytes go to a
// temporary file beside it, which is renamed over the output name when the
// file is finished, so an error ending (or a terminating signal) leaves a
// file that already had that name as it was.
//
// Standard output ("-") and an existing output that is not a regular file
// (a pipe, a FIFO, a character device such as /dev/null) are written as a
// stream: front to back, never a seek, and an error ends the stream short.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "platform/terminal.h"

namespace converter {

/// How an output file's operation ended. Every failure is also an error
/// ending of the run: the writer has already cleaned up (temporary file
/// removed).
enum class OutputResult {
  kOk,
  kOpenFailed,   ///< "unable to open output file !"
  kWriteFailed,  ///< "unable to write to output file !"
  kCloseFailed,  ///< "unable to close output file !"
};

/// The message the driver prints after its error prefix, CR LF included
/// ("" for kOk).
std::string_view output_failure_message(OutputResult result);

/// An open output: the file being written and the name it gets.
struct OutputFile {
  platform::FileSystem* files = nullptr;
  platform::FileHandle file = platform::kNoFile;
  /// The file is standard output, which the writer does not close.
  bool standard_output = false;
  /// Written as a stream: front to back, never a seek.
  bool streaming = false;
  /// The name the finished file gets (a symbolic link's target, so the link
  /// stays).
  std::string final_name;
  /// The temporary file being written; empty when writing directly.
  std::string temporary_name;
  /// Its slot in the signal handlers' list of files to remove.
  platform::TemporarySlot temporary_slot = platform::kNoTemporarySlot;
};

/// Opens the output `output_name`. "-" is standard output, and an existing
/// file that is neither regular nor a directory (a FIFO, whose open waits
/// for its reader; a character device) is opened as it is: both are
/// streams. Refuses, before any sound is made, what could only fail at the
/// end or would go behind the file's permissions: a name that is the same
/// file as one of `inputs` (the files the loader read), a directory, a
/// symbolic link whose chain does not end, an existing file this process
/// may not write, a file in a sticky directory that the final rename may
/// not replace, and a name longer than its directory allows. Otherwise
/// opens a temporary file beside the output (an existing regular file's
/// owner, group and permission bits carried over, a refused owner change
/// ignored).
OutputResult open_output_file(OutputFile& output, platform::FileSystem& files,
                              const std::string& output_name,
                              const std::vector<platform::FileInfo>& inputs);
/// Writes all of `count` bytes; false on an error or a short write.
bool write_output(OutputFile& output, const void* data, size_t count);
/// Closes the file and puts it under the output name. The terminating
/// signals are held across the rename: one that arrives before it removes
/// the temporary file, one that arrives during it finds the file finished
/// and is dropped, and one that arrives during a rename that fails ends the
/// run once the temporary file is removed. A failure has abandoned the file.
OutputResult close_output_file(OutputFile& output);
/// Cleanup of an error ending: closes the file, removes the temporary file
/// (a direct output keeps what was written). Safe to call at any time and
/// more than once.
void abandon_output_file(OutputFile& output);

}  // namespace converter

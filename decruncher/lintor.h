// lintor, the decruncher tool: replaces each PP20 file named on its command
// line by its decrunched contents, reporting every step on standard output.
// The program's `main` only hands its arguments, standard output and the
// real file services to `run_lintor`; tests hand it others.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/file_system.h"

namespace decruncher {

/// The size of the tool's buffer for one file: the crunched file at its
/// start, the decrunched data after it (the shared core decodes from one
/// into the other, which must not overlap); 0 when the sum does not fit.
size_t lintor_buffer_size(size_t crunched_length, uint32_t decrunched_length);

/// Decodes the crunched file held in the first `crunched_length` bytes of
/// `buffer` (of lintor_buffer_size bytes) into the buffer's end. The
/// decrunched data, or nullopt for a malformed file.
std::optional<std::span<const uint8_t>> lintor_decode(std::span<uint8_t> buffer,
                                                      size_t crunched_length,
                                                      uint32_t decrunched_length);

/// Runs the tool on `arguments` (without the program's name) and returns
/// its exit status: 0 when every file was handled, 1 when every file was
/// handled but at least one was skipped for lack of memory, 255 when the
/// run stopped (no name given, the options given wrongly, or a file that
/// could not be read, decoded or replaced, a PP20 file with an unknown
/// table, or, with --stdout or --output, a file that is not crunched; or the data of --stdout
/// or the text of --help or --version that could not be written to standard output, which
/// gives "\aWrite error on standard output !" on `errors`). An allocation that fails
/// while a file is handled skips that file with the memory entry, as a refused buffer does.
///
/// The arguments are file names, except these exact ones before a first
/// "--" (which ends the options and is no name): --help (the syntax and
/// these options, status 0), --version (the program's name and release,
/// status 0), --stdout (the decrunched data to standard output instead of
/// replacing the file) and --output=OUT or --output OUT (the data to the
/// file OUT, written through a temporary file beside it, with the input's
/// permission bits; refused before the decoding with "Cannot open file
/// 'OUT' for writing !" when it is the input, a folder or another file that
/// is not regular, a file this process may not write or a sticky folder
/// does not let it replace, or in a folder that does not exist). With --stdout or --output exactly
/// one file is named and it is left as it is; with --stdout every message goes to `errors`,
/// otherwise to `output`.
int run_lintor(const std::vector<std::string>& arguments, platform::TextOutput& output,
               platform::TextOutput& errors, platform::FileSystem& files);

/// The same with both streams in one output.
inline int run_lintor(const std::vector<std::string>& arguments, platform::TextOutput& output,
                      platform::FileSystem& files) {
  return run_lintor(arguments, output, output, files);
}

/// The memory entry of the message table ("\aNot enough memory !") and
/// status 1, for an allocation that fails outside any file. Asks for no
/// memory itself.
int report_no_memory(platform::TextOutput& output);

}  // namespace decruncher

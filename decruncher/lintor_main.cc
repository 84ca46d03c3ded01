// lintor's entry: the arguments, unbuffered standard output and error and
// the real file services go to run_lintor, whose status ends the process.
#include <new>
#include <string>
#include <vector>

#include "decruncher/lintor.h"
#include "platform/memory.h"
#include "platform/standard_descriptors.h"
#include "platform/terminal.h"

int main(int argc, char** argv) {
  // Every closed standard descriptor is opened on /dev/null first, so that
  // the temporary file cannot take its number and receive the messages.
  const platform::StandardDescriptors standard = platform::open_standard_descriptors();
  // A terminating signal removes a temporary file being written and ends
  // the process with 128 + the signal number; the input stays as it was.
  platform::install_signal_handlers();
  platform::StdoutOutput output(standard.output_closed);
  platform::StderrOutput errors(standard.error_closed);
  platform::FileSystem files(standard);
  if (!platform::MemoryBlock(files, platform::kStartingReserve)) {
    return decruncher::report_no_memory(output);
  }
  try {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    return decruncher::run_lintor(arguments, output, errors, files);
  } catch (const std::bad_alloc&) {
    return decruncher::report_no_memory(output);  // not even the arguments fit
  }
}

// korven: converts Commodore 64 tunes into WAV files. Builds the real
// services and hands the arguments to the entry; only main ends the process.
#include <new>
#include <string>
#include <vector>

#include "converter/korven_entry.h"
#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/standard_descriptors.h"
#include "platform/terminal.h"

int main(int argc, char** argv) {
  // First of all, so that no file opened later takes the number of a
  // closed standard stream and receives the console's text.
  const platform::StandardDescriptors standard = platform::open_standard_descriptors();
  platform::install_signal_handlers();
  platform::StdoutOutput out(standard.output_closed);
  platform::StderrOutput err(standard.error_closed);
  platform::FileSystem files(standard);
  if (!platform::MemoryBlock(files, platform::kStartingReserve)) {
    return converter::report_no_memory(err);
  }
  try {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
    platform::Terminal terminal;
    return converter::run_korven(arguments, out, err, files, terminal);
  } catch (const std::bad_alloc&) {
    return converter::report_no_memory(err);  // not even the arguments fit
  }
}

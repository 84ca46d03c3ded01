// korven: converts Commodore 64 tunes into WAV files. Builds the real
// services and hands the arguments to the entry; only main ends the process.
#include <new>
#include <string>
#include <vector>

#include "converter/korven_entry.h"
#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/terminal.h"

int main(int argc, char** argv) {
  platform::install_signal_handlers();
  platform::StdoutOutput out;
  platform::StderrOutput err;
  platform::FileSystem files;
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

// lintor's entry: the arguments, unbuffered standard output and the real
// file services go to run_lintor, whose status ends the process.
#include <string>
#include <vector>

#include "decruncher/lintor.h"
#include "platform/terminal.h"

int main(int argc, char** argv) {
  // A terminating signal removes a temporary file being written and ends
  // the process with 128 + the signal number; the input stays as it was.
  platform::install_signal_handlers();
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  platform::StdoutOutput output;
  platform::FileSystem files;
  return decruncher::run_lintor(arguments, output, files);
}
